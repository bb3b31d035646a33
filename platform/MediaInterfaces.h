// The filter-graph interfaces a sink filter and its host exchange: pins,
// filters, media types, samples and allocators, the graph's event sink,
// property sets, property pages and seeking. Identifiers are the public
// interface identifiers of these COM interfaces.
#pragma once

#include "platform/ComBase.h"
#include "platform/WinTypes.h"

// Declares the abstract COM interfaces, plain records, result codes and identifiers through which
// filters and their host talk. A host connects two pins through IPin, settles an allocator through
// IMemInputPin and then hands samples to IMemInputPin, while end of stream, segments and flushes
// travel through IPin. State changes go through IMediaFilter, and events come back through the
// IMediaEventSink of the graph. Objects live by reference count. The order of the virtual methods
// fixes their table slots, so a reorder needs callers and implementers rebuilt together.
struct IPin;
struct IBaseFilter;
struct IFilterGraph;
struct IMediaSample;

// ---- result codes of the graph ----
constexpr HRESULT VFW_E_INVALIDMEDIATYPE = MakeHr(0x80040200u);
// An enumerator answers this when the list it walks has changed since it was made; Reset brings it
// back in step.
constexpr HRESULT VFW_E_ENUM_OUT_OF_SYNC = MakeHr(0x80040203u);
constexpr HRESULT VFW_E_ALREADY_CONNECTED = MakeHr(0x80040204u);
constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = MakeHr(0x80040207u);
constexpr HRESULT VFW_E_INVALID_DIRECTION = MakeHr(0x80040208u);
constexpr HRESULT VFW_E_NOT_CONNECTED = MakeHr(0x80040209u);
constexpr HRESULT VFW_E_NO_ALLOCATOR = MakeHr(0x8004020Au);
constexpr HRESULT VFW_E_RUNTIME_ERROR = MakeHr(0x8004020Bu);
constexpr HRESULT VFW_E_ALREADY_COMMITTED = MakeHr(0x80040210u);
constexpr HRESULT VFW_E_NOT_COMMITTED = MakeHr(0x80040211u);
constexpr HRESULT VFW_E_SIZENOTSET = MakeHr(0x80040212u);
// Allocator properties cannot change while samples are still out, because their memory would be
// replaced under their holders.
constexpr HRESULT VFW_E_BUFFERS_OUTSTANDING = MakeHr(0x80040215u);
constexpr HRESULT VFW_E_NOT_FOUND = MakeHr(0x80040216u);
constexpr HRESULT VFW_E_NOT_STOPPED = MakeHr(0x80040224u);
constexpr HRESULT VFW_E_WRONG_STATE = MakeHr(0x80040227u);
constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = MakeHr(0x8004022Au);
constexpr HRESULT VFW_E_SAMPLE_REJECTED = MakeHr(0x8004022Bu);
constexpr HRESULT VFW_E_BUFFER_OVERFLOW = MakeHr(0x8004022Du);
constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = MakeHr(0x80040249u);
// The VFW_S_ codes have the top bit clear, so SUCCEEDED accepts them: 0x00040103 passes where
// 0x80040200 fails. A caller that must tell them from S_OK has to compare the value itself.
constexpr HRESULT VFW_S_NO_MORE_ITEMS = MakeHr(0x00040103u);
// Answered by GetState while a change of state is still under way, for example a pause that waits
// for its first sample.
constexpr HRESULT VFW_S_STATE_INTERMEDIATE = MakeHr(0x00040237u);
constexpr HRESULT VFW_S_NO_STOP_TIME = MakeHr(0x00040270u);

// ---- event codes posted to the graph ----
constexpr LONG EC_COMPLETE = 0x01;    // a renderer saw the end of its stream while running
constexpr LONG EC_USERABORT = 0x02;   // the filter stops taking data
constexpr LONG EC_ERRORABORT = 0x03;  // an error ended streaming (parameter 1: the HRESULT)
constexpr LONG EC_USER = 0x8000;      // first code a filter may define for itself

// ---- enumerations and plain records ----
enum FILTER_STATE : int32_t { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
enum PIN_DIRECTION : int32_t { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

// Both name limits count the terminating zero, so at most 127 characters of a name fit.
constexpr size_t MAX_PIN_NAME = 128;
constexpr size_t MAX_FILTER_NAME = 128;

// QueryPinInfo fills this in place. The name is stored inside the record, so only pFilter needs
// releasing, and only when it is not null.
struct PIN_INFO {
  IBaseFilter* pFilter;  // referenced: the caller releases it
  PIN_DIRECTION dir;
  WCHAR achName[MAX_PIN_NAME];
};

struct FILTER_INFO {
  WCHAR achName[MAX_FILTER_NAME];
  IFilterGraph* pGraph;  // referenced when not null: the caller releases it
};

// Describes the data on a connection. The record owns what pbFormat and pUnk refer to, so a plain
// struct copy would leave two owners; use CopyMediaType or CreateMediaType to duplicate one and
// DeleteMediaType to free one from the heap.
struct AM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  // Meaningful only with bFixedSizeSamples set; samples of variable size leave it at zero.
  ULONG lSampleSize;
  GUID formattype;
  IUnknown* pUnk;
  // Length in bytes of the block at pbFormat. The two fields change together: no block means zero
  // here and a null pointer there.
  ULONG cbFormat;
  BYTE* pbFormat;  // task memory (CoTaskMemAlloc)
};

// Used both as a request and as the answer to it. For example {1, 65536, 1, 0} asks for one buffer
// of 64 KiB without special alignment and without prefix bytes.
struct ALLOCATOR_PROPERTIES {
  LONG cBuffers;
  LONG cbBuffer;
  LONG cbAlign;
  LONG cbPrefix;
};

// Counted array of GUIDs in task memory (property page identifiers).
struct CAUUID {
  // Number of entries at pElems, not bytes; the block holds cElems * sizeof(GUID) bytes.
  ULONG cElems;
  GUID* pElems;
};

// ---- interface identifiers ----
constexpr GUID IID_IPersist = MakeGuid("{0000010C-0000-0000-C000-000000000046}");
// As constexpr values these are built from their text during compilation. A changed digit still
// compiles but makes QueryInterface miss the interface, so treat them as fixed.
constexpr GUID IID_IPin = MakeGuid("{56A86891-0AD4-11CE-B03A-0020AF0BA770}");
constexpr GUID IID_IEnumPins = MakeGuid("{56A86892-0AD4-11CE-B03A-0020AF0BA770}");
constexpr GUID IID_IEnumMediaTypes = MakeGuid("{89C31040-846B-11CE-97D3-00AA0055595A}");
constexpr GUID IID_IBaseFilter = MakeGuid("{56A86895-0AD4-11CE-B03A-0020AF0BA770}");
constexpr GUID IID_IReferenceClock = MakeGuid("{56A86897-0AD4-11CE-B03A-0020AF0BA770}");
constexpr GUID IID_IMediaFilter = MakeGuid("{56A86899-0AD4-11CE-B03A-0020AF0BA770}");
constexpr GUID IID_IMediaSample = MakeGuid("{56A8689A-0AD4-11CE-B03A-0020AF0BA770}");
constexpr GUID IID_IMemAllocator = MakeGuid("{56A8689C-0AD4-11CE-B03A-0020AF0BA770}");
constexpr GUID IID_IMemInputPin = MakeGuid("{56A8689D-0AD4-11CE-B03A-0020AF0BA770}");
constexpr GUID IID_IFilterGraph = MakeGuid("{56A8689F-0AD4-11CE-B03A-0020AF0BA770}");
constexpr GUID IID_IMediaEventSink = MakeGuid("{56A868A2-0AD4-11CE-B03A-0020AF0BA770}");
constexpr GUID IID_IMediaPosition = MakeGuid("{56A868B2-0AD4-11CE-B03A-0020AF0BA770}");
constexpr GUID IID_IMediaSeeking = MakeGuid("{36B73880-C2C8-11CF-8B46-00805F6CEF60}");
constexpr GUID IID_ISpecifyPropertyPages = MakeGuid("{B196B28B-BAB4-101A-B69C-00AA00341D07}");
constexpr GUID IID_IKsPropertySet = MakeGuid("{31EFAC30-515C-11D0-A9AA-00AA0061BE93}");

// Media types the hosts hand over.
constexpr GUID MEDIATYPE_Stream = MakeGuid("{E436EB83-524F-11CE-9F53-0020AF0BA770}");
constexpr GUID MEDIASUBTYPE_MPEG2_PROGRAM = MakeGuid("{E06D8022-DB46-11CF-B4D1-00805F6CEF60}");
constexpr GUID MEDIASUBTYPE_MPEG2_TRANSPORT = MakeGuid("{E06D8023-DB46-11CF-B4D1-00805F6CEF60}");
constexpr GUID MEDIASUBTYPE_MPEG1System = MakeGuid("{E436EB84-524F-11CE-9F53-0020AF0BA770}");
constexpr GUID MEDIASUBTYPE_Avi = MakeGuid("{E436EB88-524F-11CE-9F53-0020AF0BA770}");
// Says that the media type carries no format block, so pbFormat has nothing to read.
constexpr GUID FORMAT_None = MakeGuid("{0F6417D6-C318-11D0-A43F-00A0C9223196}");

// Time formats of IMediaSeeking.
constexpr GUID TIME_FORMAT_MEDIA_TIME = MakeGuid("{7B785574-8C82-11CF-BC0C-00AA00AC74F6}");

// ---- interfaces ----
struct IPersist : IUnknown {
  virtual HRESULT GetClassID(CLSID* clsid) = 0;

 protected:
  // The protected, non-virtual destructor stops callers from deleting through an interface
  // pointer, so Release is the way to give an object up. It also adds no slot to the method table.
  // The interfaces below follow the same pattern.
  ~IPersist() = default;
};

// Times are in units of 100 nanoseconds, so one second is 10,000,000.
struct IReferenceClock : IUnknown {
  virtual HRESULT GetTime(REFERENCE_TIME* time) = 0;

 protected:
  ~IReferenceClock() = default;
};

struct IEnumPins : IUnknown {
  // Hands out referenced pins that the caller releases. S_FALSE means that fewer than count were
  // left, which makes it the normal end of a loop; a loop that tests with SUCCEEDED would not stop
  // there.
  virtual HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumPins** out) = 0;

 protected:
  ~IEnumPins() = default;
};

struct IEnumMediaTypes : IUnknown {
  // Each type is task memory (DeleteMediaType frees it).
  virtual HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  // The copy starts at the current position and then moves on independently.
  virtual HRESULT Clone(IEnumMediaTypes** out) = 0;

 protected:
  ~IEnumMediaTypes() = default;
};

// One end of a connection. Connect is called on the output pin, which in turn calls
// ReceiveConnection on the input pin; the streaming calls from EndOfStream to NewSegment go
// downstream, from output to input.
struct IPin : IUnknown {
  virtual HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* mt) = 0;
  virtual HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) = 0;
  // Ends the connection on this pin only, so whoever breaks a connection must call it on both
  // pins.
  virtual HRESULT Disconnect() = 0;
  virtual HRESULT ConnectedTo(IPin** pin) = 0;
  virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* mt) = 0;
  virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
  virtual HRESULT QueryDirection(PIN_DIRECTION* dir) = 0;
  // The string is task memory that the caller frees with CoTaskMemFree. IBaseFilter::FindPin takes
  // such an id back.
  virtual HRESULT QueryId(LPWSTR* id) = 0;
  virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* mt) = 0;
  virtual HRESULT EnumMediaTypes(IEnumMediaTypes** out) = 0;
  virtual HRESULT QueryInternalConnections(IPin** pins, ULONG* count) = 0;
  virtual HRESULT EndOfStream() = 0;
  // From here until EndFlush the pin refuses samples and lets go of blocked calls. The two calls
  // come in pairs; without EndFlush the pin would go on refusing data after a seek.
  virtual HRESULT BeginFlush() = 0;
  virtual HRESULT EndFlush() = 0;
  // Announces the time range and rate for the samples that follow, so it must reach the pin before
  // them.
  virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;

 protected:
  ~IPin() = default;
};

// Moves a filter between stopped, paused and running. Paused lies between the other two, so a
// filter passes through it both on the way up and on the way down.
struct IMediaFilter : IPersist {
  virtual HRESULT Stop() = 0;
  virtual HRESULT Pause() = 0;
  // start is the clock time at which stream time is zero. With start 20,000,000 and the clock at
  // 50,000,000, stream time is 30,000,000, or three seconds.
  virtual HRESULT Run(REFERENCE_TIME start) = 0;
  // Waits at most this many milliseconds for a pending change of state to finish; zero only looks.
  virtual HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) = 0;
  // A null clock is valid and means running without synchronisation.
  virtual HRESULT SetSyncSource(IReferenceClock* clock) = 0;
  virtual HRESULT GetSyncSource(IReferenceClock** clock) = 0;

 protected:
  ~IMediaFilter() = default;
};

struct IBaseFilter : IMediaFilter {
  virtual HRESULT EnumPins(IEnumPins** out) = 0;
  virtual HRESULT FindPin(LPCWSTR id, IPin** pin) = 0;
  virtual HRESULT QueryFilterInfo(FILTER_INFO* info) = 0;
  // A null graph tells the filter that it leaves. The filter keeps the graph pointer without a
  // reference, since the graph already references its filters and a reference back would keep both
  // alive for good.
  virtual HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) = 0;
  virtual HRESULT QueryVendorInfo(LPWSTR* info) = 0;

 protected:
  ~IBaseFilter() = default;
};

// The graph a filter joins. A filter asks it for IMediaEventSink.
struct IFilterGraph : IUnknown {
  virtual HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
  virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
  virtual HRESULT ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* mt) = 0;
  virtual HRESULT Disconnect(IPin* pin) = 0;

 protected:
  ~IFilterGraph() = default;
};

struct IMediaEventSink : IUnknown {
  // The meaning of the two parameters depends on code. For EC_ERRORABORT the first carries the
  // HRESULT, so it is a number there and not a pointer.
  virtual HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;

 protected:
  ~IMediaEventSink() = default;
};

// A buffer with its times and flags. The flag queries answer S_OK for yes and S_FALSE for no; both
// count as success, so compare with S_OK and do not use SUCCEEDED.
struct IMediaSample : IUnknown {
  virtual HRESULT GetPointer(BYTE** buffer) = 0;
  // The capacity of the buffer. GetActualDataLength tells how much of it holds data, and readers
  // must stop there.
  virtual LONG GetSize() = 0;
  // S_OK with both times; VFW_S_NO_STOP_TIME with the start only (stop =
  // start + 1); VFW_E_SAMPLE_TIME_NOT_SET without times.
  virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
  // Takes pointers so that null can mean no time. Both null removes the times.
  virtual HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
  virtual HRESULT IsSyncPoint() = 0;  // S_OK or S_FALSE
  virtual HRESULT SetSyncPoint(BOOL sync) = 0;
  virtual HRESULT IsPreroll() = 0;
  virtual HRESULT SetPreroll(BOOL preroll) = 0;
  virtual LONG GetActualDataLength() = 0;
  virtual HRESULT SetActualDataLength(LONG length) = 0;
  virtual HRESULT GetMediaType(AM_MEDIA_TYPE** mt) = 0;  // S_FALSE: unchanged
  virtual HRESULT SetMediaType(AM_MEDIA_TYPE* mt) = 0;
  virtual HRESULT IsDiscontinuity() = 0;
  virtual HRESULT SetDiscontinuity(BOOL discontinuity) = 0;
  // Media times are positions in the stream, such as frame numbers, and are independent of the
  // presentation times of GetTime.
  virtual HRESULT GetMediaTime(LONGLONG* start, LONGLONG* end) = 0;
  virtual HRESULT SetMediaTime(LONGLONG* start, LONGLONG* end) = 0;

 protected:
  ~IMediaSample() = default;
};

// Calls come in order: SetProperties, Commit, GetBuffer, Decommit. GetBuffer gives nothing before
// Commit, and Decommit makes waiting GetBuffer calls return with an error.
struct IMemAllocator : IUnknown {
  // The allocator may settle on other values than requested, so go by actual afterwards.
  virtual HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) = 0;
  virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) = 0;
  virtual HRESULT Commit() = 0;
  virtual HRESULT Decommit() = 0;
  virtual HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                            DWORD flags) = 0;
  // Called by a sample when its last reference goes, to return it to the free list; users of a
  // sample call Release on it instead.
  virtual HRESULT ReleaseBuffer(IMediaSample* sample) = 0;

 protected:
  ~IMemAllocator() = default;
};

// The data side of an input pin. An output pin first asks GetAllocator and
// GetAllocatorRequirements, then reports its choice with NotifyAllocator, and only then calls
// Receive.
struct IMemInputPin : IUnknown {
  virtual HRESULT GetAllocator(IMemAllocator** allocator) = 0;
  virtual HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) = 0;
  virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) = 0;
  virtual HRESULT Receive(IMediaSample* sample) = 0;
  // processed tells how many samples were taken, which matters when a failure stops the batch
  // early.
  virtual HRESULT ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) = 0;
  // S_FALSE means that Receive does not block; other answers must be treated as a possible wait.
  virtual HRESULT ReceiveCanBlock() = 0;

 protected:
  ~IMemInputPin() = default;
};

// Support flags answered by QuerySupported.
constexpr DWORD KSPROPERTY_SUPPORT_GET = 1;
// A bit flag beside the one for reading: a property that can be read and written reports 1 | 2 =
// 3.
constexpr DWORD KSPROPERTY_SUPPORT_SET = 2;

// A property is named by a set GUID plus an id within that set. The data is untyped, so caller and
// filter must agree on its size, and dataLength lets the filter check it.
struct IKsPropertySet : IUnknown {
  virtual HRESULT Set(REFGUID set, DWORD id, void* instanceData, DWORD instanceLength,
                      void* propertyData, DWORD dataLength) = 0;
  virtual HRESULT Get(REFGUID set, DWORD id, void* instanceData, DWORD instanceLength,
                      void* propertyData, DWORD dataLength, DWORD* returned) = 0;
  virtual HRESULT QuerySupported(REFGUID set, DWORD id, DWORD* support) = 0;

 protected:
  ~IKsPropertySet() = default;
};

struct ISpecifyPropertyPages : IUnknown {
  // pages->pElems is task memory that the caller frees.
  virtual HRESULT GetPages(CAUUID* pages) = 0;

 protected:
  ~ISpecifyPropertyPages() = default;
};

// Seeking capabilities.
constexpr DWORD AM_SEEKING_CanSeekAbsolute = 0x1;
// The capabilities are bits to be combined: absolute seeking, stop position and duration together
// give 0x1 | 0x10 | 0x20 = 0x31.
constexpr DWORD AM_SEEKING_CanSeekForwards = 0x2;
constexpr DWORD AM_SEEKING_CanSeekBackwards = 0x4;
constexpr DWORD AM_SEEKING_CanGetCurrentPos = 0x8;
constexpr DWORD AM_SEEKING_CanGetStopPos = 0x10;
constexpr DWORD AM_SEEKING_CanGetDuration = 0x20;

// Positions are counted in the current time format, so a change through SetTimeFormat changes the
// meaning of the numbers in the other calls.
struct IMediaSeeking : IUnknown {
  virtual HRESULT GetCapabilities(DWORD* capabilities) = 0;
  // The argument goes both ways: it holds the wanted bits on entry and those actually present on
  // return. S_FALSE means that only some are present.
  virtual HRESULT CheckCapabilities(DWORD* capabilities) = 0;
  virtual HRESULT IsFormatSupported(const GUID* format) = 0;
  virtual HRESULT QueryPreferredFormat(GUID* format) = 0;
  virtual HRESULT GetTimeFormat(GUID* format) = 0;
  virtual HRESULT IsUsingTimeFormat(const GUID* format) = 0;
  virtual HRESULT SetTimeFormat(const GUID* format) = 0;
  virtual HRESULT GetDuration(LONGLONG* duration) = 0;
  virtual HRESULT GetStopPosition(LONGLONG* stop) = 0;
  virtual HRESULT GetCurrentPosition(LONGLONG* current) = 0;
  // A null format pointer stands for the current time format.
  virtual HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                    const GUID* sourceFormat) = 0;
  // The flags say separately for each position whether it is absolute, relative or left alone.
  virtual HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                               DWORD stopFlags) = 0;
  virtual HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) = 0;
  virtual HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) = 0;
  virtual HRESULT SetRate(double rate) = 0;
  virtual HRESULT GetRate(double* rate) = 0;
  virtual HRESULT GetPreroll(LONGLONG* preroll) = 0;

 protected:
  ~IMediaSeeking() = default;
};

// Positions in seconds. (The automation base of the platform's interface is
// left out: nothing here calls through it.)
struct IMediaPosition : IUnknown {
  // With the automation base left out, this slot follows directly after the three of IUnknown.
  // Only objects built against this declaration can be called through it.
  virtual HRESULT get_Duration(double* length) = 0;
  virtual HRESULT put_CurrentPosition(double time) = 0;
  virtual HRESULT get_CurrentPosition(double* time) = 0;
  virtual HRESULT get_StopTime(double* time) = 0;
  virtual HRESULT put_StopTime(double time) = 0;
  virtual HRESULT get_PrerollTime(double* time) = 0;
  virtual HRESULT put_PrerollTime(double time) = 0;
  virtual HRESULT put_Rate(double rate) = 0;
  virtual HRESULT get_Rate(double* rate) = 0;
  // The answer is an automation boolean, where true is -1, so test it against zero and not against
  // 1.
  virtual HRESULT CanSeekForward(LONG* can) = 0;
  virtual HRESULT CanSeekBackward(LONG* can) = 0;

 protected:
  ~IMediaPosition() = default;
};
