/*
 * Tests the filter framework through a small sink filter: state changes, pin lookup, connection,
 * sample delivery, end of stream, aggregation and seeking. TestGraph joins an output pin to the
 * sink's input pin and drives it, while the sink records pauses, connections and received samples
 * for the checks. The order of calls matters throughout: connect while stopped, then Pause or Run
 * before delivering, then Stop before disconnecting. The aggregation tests wrap the same sink in
 * an outer object and follow the reference counts. The last test checks media samples alone,
 * without a graph.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/CPosPassThru.h"
#include "platform/GraphDriver.h"
#include "SinkFilter.h"
#include "support/TestGraph.h"

namespace {

TEST(Frame, RunFromStoppedGoesThroughTheVirtualPause) {
  // A borrowed pointer to the object that filter owns. It gives access to the sink's counters and
  // is valid only while filter holds its reference.
  SinkFilter* raw;
  ComPtr<IBaseFilter> filter = MakeSinkFilter(&raw);
  FILTER_STATE state;
  ASSERT_EQ(filter->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);

  EXPECT_EQ(filter->Run(0), S_OK);
  EXPECT_EQ(raw->pauses, 1);
  filter->GetState(0, &state);
  EXPECT_EQ(state, State_Running);

  // Running -> Paused -> Running: Run from Paused does not pause again.
  EXPECT_EQ(filter->Pause(), S_OK);
  EXPECT_EQ(filter->Run(0), S_OK);
  // The first Run made it 1 and the explicit Pause made it 2. A Run that always paused would give
  // 3 here.
  EXPECT_EQ(raw->pauses, 2);
  EXPECT_EQ(filter->Stop(), S_OK);
  filter->GetState(0, &state);
  EXPECT_EQ(state, State_Stopped);
  EXPECT_EQ(filter->GetState(0, nullptr), E_POINTER);
}

TEST(Frame, FindsAndEnumeratesPins) {
  ComPtr<IBaseFilter> filter = MakeSinkFilter();
  ComPtr<IPin> pin;
  ASSERT_EQ(filter->FindPin(u"In", pin.Receive()), S_OK);
  PIN_INFO info;
  ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.achName), u"In");
  EXPECT_EQ(info.dir, PINDIR_INPUT);
  EXPECT_EQ(info.pFilter, filter.Get());
  // QueryPinInfo hands out pFilter with a reference added, so the caller has to release it.
  // QueryFilterInfo does the same with pGraph below.
  info.pFilter->Release();
  EXPECT_EQ(filter->FindPin(u"Input", pin.Receive()), VFW_E_NOT_FOUND);

  ComPtr<IEnumPins> pins;
  ASSERT_EQ(filter->EnumPins(pins.Receive()), S_OK);
  IPin* got[2] = {};
  ULONG fetched = 0;
  // Two pins are asked for and one exists, so the answer is S_FALSE with fetched at 1. Only got[0]
  // is filled, and its reference belongs to the caller.
  EXPECT_EQ(pins->Next(2, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  got[0]->Release();
  EXPECT_EQ(pins->Reset(), S_OK);
  // After Reset one pin lies ahead, so skipping two runs past the end.
  EXPECT_EQ(pins->Skip(2), S_FALSE);

  // Joining and leaving a graph.
  ComPtr<GraphEventSink> graph(new GraphEventSink());
  ASSERT_EQ(graph->AddFilter(filter.Get(), u"Sink"), S_OK);
  FILTER_INFO fi;
  ASSERT_EQ(filter->QueryFilterInfo(&fi), S_OK);
  EXPECT_EQ(std::u16string(fi.achName), u"Sink");
  EXPECT_EQ(fi.pGraph, static_cast<IFilterGraph*>(graph.Get()));
  fi.pGraph->Release();
  ASSERT_EQ(graph->RemoveFilter(filter.Get()), S_OK);
  ASSERT_EQ(filter->QueryFilterInfo(&fi), S_OK);
  // Leaving the graph clears the pointer, so this time there is no reference to release.
  EXPECT_EQ(fi.pGraph, nullptr);
  EXPECT_EQ(static_cast<SinkFilter*>(filter.Get())->NotifyEvent(EC_USER, 0, 0), E_NOTIMPL);
  EXPECT_EQ(graph->History().size(), 0u);
}

TEST(Frame, ConnectsDeliversAndDisconnects) {
  SinkFilter* raw;
  ComPtr<IBaseFilter> filter = MakeSinkFilter(&raw);
  TestGraph graph(filter.Get());
  ASSERT_EQ(graph.Connect(u"In"), S_OK);
  EXPECT_EQ(raw->Pin().completeConnects, 1);
  EXPECT_EQ(graph.Connect(u"In"), VFW_E_ALREADY_CONNECTED);
  AM_MEDIA_TYPE mt;
  ASSERT_EQ(graph.InputPin()->ConnectionMediaType(&mt), S_OK);
  EXPECT_EQ(mt.majortype, MEDIATYPE_Stream);
  FreeMediaType(mt);
  // The allocator was settled.
  EXPECT_NE(graph.Output().Allocator(), nullptr);

  std::vector<uint8_t> data = TestGraph::Pattern(5000);
  // The last list holds the indexes of the sync points: samples 0 and 2 are marked and sample 1 is
  // not, as the checks below expect.
  std::vector<GraphDriver::Sample> samples = TestGraph::Split(data, {2048, 100}, {0, 2});
  // Times are set on sample 1 but not on sample 0, so one delivery covers both answers of GetTime.
  samples[1].hasTimes = true;
  samples[1].start = 10;
  samples[1].stop = 20;
  GraphDriver::Result r = graph.Record(samples);
  EXPECT_TRUE(r.Ok());

  std::vector<SinkPin::Received> got = raw->Pin().Samples();
  ASSERT_EQ(got.size(), samples.size());
  std::vector<uint8_t> joined;
  for (const auto& s : got) joined.insert(joined.end(), s.bytes.begin(), s.bytes.end());
  // Joining the pieces checks order and completeness at once: a lost, repeated or swapped sample
  // would change the 5000 bytes.
  EXPECT_EQ(joined, data);
  EXPECT_TRUE(got[0].sync);
  EXPECT_FALSE(got[1].sync);
  EXPECT_TRUE(got[2].sync);
  EXPECT_EQ(got[0].timeResult, VFW_E_SAMPLE_TIME_NOT_SET);
  EXPECT_EQ(got[1].timeResult, S_OK);
  EXPECT_EQ(got[1].start, 10);
  EXPECT_EQ(got[1].stop, 20);

  // Connections change only while stopped.
  ASSERT_EQ(graph.Pause(), S_OK);
  EXPECT_EQ(graph.InputPin()->Disconnect(), VFW_E_NOT_STOPPED);
  ASSERT_EQ(graph.Stop(), S_OK);
  EXPECT_EQ(graph.Disconnect(), S_OK);
  // A lower bound: the test accepts more than one call of the break hook for a single disconnect.
  EXPECT_GE(raw->Pin().breakConnects, 1);
  EXPECT_FALSE(raw->Pin().IsConnected());
}

TEST(Frame, RefusesWhatItCannotTake) {
  SinkFilter* raw;
  ComPtr<IBaseFilter> filter = MakeSinkFilter(&raw);
  ComPtr<IPin> in;
  ASSERT_EQ(filter->FindPin(u"In", in.Receive()), S_OK);

  // A type the pin refuses.
  CMediaType video(&MEDIATYPE_Stream);
  // Overwrites only the major type after construction, so the refusal comes from a major type
  // other than Stream.
  video.majortype = MakeGuid("{73646976-0000-0010-8000-00AA00389B71}");
  video.SetFormatType(&FORMAT_None);
  ComPtr<OutputPin> out(new OutputPin());
  EXPECT_EQ(out->Connect(in.Get(), &video), VFW_E_TYPE_NOT_ACCEPTED);
  EXPECT_FALSE(raw->Pin().IsConnected());

  // Two input pins do not connect.
  SinkFilter* other;
  ComPtr<IBaseFilter> second = MakeSinkFilter(&other);
  CMediaType stream(&MEDIATYPE_Stream);
  stream.SetFormatType(&FORMAT_None);
  EXPECT_EQ(raw->Pin().Connect(&other->Pin(), &stream), VFW_E_INVALID_DIRECTION);

  // Not while running.
  ASSERT_EQ(filter->Run(0), S_OK);
  // Neither pin is connected here, so the running state is the only thing in the way. The null
  // type leaves the choice to the pins.
  EXPECT_EQ(out->Connect(in.Get(), nullptr), VFW_E_NOT_STOPPED);
  ASSERT_EQ(filter->Stop(), S_OK);

  // Samples only while streaming, not while flushing.
  TestGraph graph(filter.Get());
  ASSERT_EQ(graph.Connect(u"In"), S_OK);
  uint8_t byte = 7;
  GraphDriver::Sample one{&byte, 1};
  // Connected but still stopped: a connection alone does not open the pin for data.
  EXPECT_EQ(graph.Deliver(one), VFW_E_WRONG_STATE);
  EXPECT_EQ(graph.EndOfStream(), VFW_E_WRONG_STATE);
  ASSERT_EQ(graph.Pause(), S_OK);
  ASSERT_EQ(graph.Output().DeliverBeginFlush(), S_OK);
  // A flush answers S_FALSE, which tells the sender to stop without reporting an error. Delivery
  // works again after the end of the flush, with no new Pause.
  EXPECT_EQ(graph.Deliver(one), S_FALSE);
  ASSERT_EQ(graph.Output().DeliverEndFlush(), S_OK);
  EXPECT_EQ(graph.Deliver(one), S_OK);
  // Three deliveries were tried and one was taken; those refused in the stopped and flushing
  // states must leave no record.
  EXPECT_EQ(raw->Pin().Samples().size(), 1u);
}

TEST(Frame, EndOfStreamCompletesOnceTheFilterRuns) {
  SinkFilter* raw;
  ComPtr<IBaseFilter> filter = MakeSinkFilter(&raw);
  TestGraph graph(filter.Get());
  ASSERT_EQ(graph.Connect(u"In"), S_OK);

  // Running: at once, with the filter as parameter 2.
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_EQ(graph.EndOfStream(), S_OK);
  GraphEvent e;
  // A timeout of 0 means the event must already be queued when EndOfStream returns.
  ASSERT_TRUE(graph.Events().WaitForEvent(&e, 0));
  EXPECT_EQ(e.code, EC_COMPLETE);
  EXPECT_EQ(e.param1, S_OK);
  EXPECT_EQ(e.param2, reinterpret_cast<LONG_PTR>(filter.Get()));
  ASSERT_EQ(graph.EndOfStream(), S_OK);  // a second end: no second event
  EXPECT_EQ(graph.CountOf(EC_COMPLETE), 1);
  ASSERT_EQ(graph.Stop(), S_OK);

  // Paused: only when Run follows.
  graph.Events().Clear();
  ASSERT_EQ(graph.Pause(), S_OK);
  ASSERT_EQ(graph.EndOfStream(), S_OK);
  // The end is only remembered while paused. The Run that follows posts it, which brings the count
  // to 1.
  EXPECT_EQ(graph.CountOf(EC_COMPLETE), 0);
  ASSERT_EQ(graph.Run(), S_OK);
  EXPECT_EQ(graph.CountOf(EC_COMPLETE), 1);
  ASSERT_EQ(graph.Stop(), S_OK);

  // A new stream (Stop, Pause) forgets the old end.
  graph.Events().Clear();
  ASSERT_EQ(graph.Run(), S_OK);
  // Run from Stopped passes through Pause, and that starts a new stream. Without clearing the
  // remembered end there, this Run would report completion before any data came.
  EXPECT_EQ(graph.CountOf(EC_COMPLETE), 0);
  ASSERT_EQ(graph.Stop(), S_OK);

  // Outside a graph there is nowhere to post.
  ComPtr<IBaseFilter> alone = MakeSinkFilter(&raw);
  // raw was redirected to the filter just made, so this asks the one without a graph and not the
  // one tested above.
  EXPECT_EQ(raw->NotifyEvent(EC_USERABORT, 0, 0), E_NOTIMPL);
}

TEST(Frame, HostWritesThroughTheInputPinsStream) {
  auto* raw = new StreamSinkFilter();
  // A new filter starts with no reference counted, so the first one is taken by hand before the
  // ComPtr takes over. Outer does the same for its inner filter.
  raw->NonDelegatingAddRef();
  ComPtr<IBaseFilter> filter(raw);
  TestGraph graph(filter.Get());
  EXPECT_EQ(graph.WriteAt(0, "x", 1), E_NOINTERFACE);  // not connected yet
  ASSERT_EQ(graph.Connect(u"In"), S_OK);
  ULONG written = 0;
  // A multiplexer writes its data, then goes back to fill in its header.
  ASSERT_EQ(graph.WriteAt(4, "data", 4, &written), S_OK);
  EXPECT_EQ(written, 4u);
  ASSERT_EQ(graph.WriteAt(0, "HEAD", 4), S_OK);
  EXPECT_EQ(std::string(raw->Pin().file.begin(), raw->Pin().file.end()), "HEADdata");

  // A pin without IStream.
  ComPtr<IBaseFilter> plain = MakeSinkFilter();
  TestGraph other(plain.Get());
  ASSERT_EQ(other.Connect(u"In"), S_OK);
  EXPECT_EQ(other.InputStream().Get(), nullptr);
  EXPECT_EQ(other.WriteAt(0, "x", 1), E_NOINTERFACE);
}

// An object that aggregates a SinkFilter.
class Outer : public IUnknown, public RefCounted {
 public:
  // Passing this makes the filter send its ordinary reference counting to the outer object. The
  // reference held here is on the non-delegating interface, which counts for the filter itself;
  // one on an ordinary interface would make Outer keep itself alive for ever.
  Outer() {
    inner_ = new SinkFilter(this);
    innerUnknown_ = inner_->NonDelegatingUnknown();
    innerUnknown_->AddRef();
  }
  // IUnknown is answered here so that both objects show one identity. Other requests go to the
  // filter, whose interfaces then count on this object.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown) {
      *out = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return innerUnknown_->QueryInterface(iid, out);
  }
  ULONG AddRef() override { return AddRefImpl(); }
  ULONG Release() override { return ReleaseImpl(); }
  // Reads the count by adding a reference and returning what is left after releasing it, so the
  // net change is zero.
  ULONG Count() {
    AddRef();
    return Release();
  }
  // Not counted: valid as long as the Outer lives, since innerUnknown_ keeps the filter alive.
  SinkFilter* inner_;

 protected:
  ~Outer() override { innerUnknown_->Release(); }

 private:
  IUnknown* innerUnknown_;
};

TEST(Frame, AggregatedFilterDelegatesToItsOuterObject) {
  long before = CUnknown::ObjectCount();
  ComPtr<Outer> outer(new Outer());
  EXPECT_GT(CUnknown::ObjectCount(), before);  // the filter and its pin
  ULONG base = outer->Count();

  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(outer->QueryInterface(IID_IBaseFilter, filter.ReceiveVoid()), S_OK);
  EXPECT_EQ(filter.Get(), static_cast<IBaseFilter*>(outer->inner_));
  EXPECT_EQ(outer->Count(), base + 1);  // the reference went to the outer object

  // Identity: IUnknown of any interface is the outer object's.
  ComPtr<IUnknown> identity;
  ASSERT_EQ(filter->QueryInterface(IID_IUnknown, identity.ReceiveVoid()), S_OK);
  EXPECT_EQ(identity.Get(), static_cast<IUnknown*>(outer.Get()));
  // Dropped before the next counts, or its reference would turn the expected base + 2 into base +
  // 3.
  identity.Reset();

  // Interfaces of the frame.
  for (const GUID& iid : {IID_IMediaFilter, IID_IPersist}) {
    ComPtr<IUnknown> p;
    EXPECT_EQ(filter->QueryInterface(iid, p.ReceiveVoid()), S_OK);
  }
  ComPtr<IUnknown> none;
  // The transport interface belongs to the pin, not the filter; the same request succeeds on the
  // pin below.
  EXPECT_EQ(filter->QueryInterface(IID_IMemInputPin, none.ReceiveVoid()), E_NOINTERFACE);
  EXPECT_EQ(none.Get(), nullptr);
  CLSID clsid;
  ASSERT_EQ(filter->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, kSinkFilterClsid);

  // The pin counts on its filter, and so on the outer object.
  ComPtr<IPin> pin;
  ASSERT_EQ(filter->FindPin(u"In", pin.Receive()), S_OK);
  EXPECT_EQ(outer->Count(), base + 2);
  ComPtr<IMemInputPin> mem;
  EXPECT_EQ(pin->QueryInterface(IID_IMemInputPin, mem.ReceiveVoid()), S_OK);
  EXPECT_EQ(outer->Count(), base + 3);

  mem.Reset();
  pin.Reset();
  filter.Reset();
  EXPECT_EQ(outer->Count(), base);
  outer.Reset();
  // Releasing the last outer reference must also destroy the filter and its pin. A leaked
  // reference would leave the count above before.
  EXPECT_EQ(CUnknown::ObjectCount(), before);
}

TEST(Frame, SeekingPassThruForwardsUpstream) {
  ComPtr<Outer> outer(new Outer());
  CBasePin* pin = outer->inner_->GetPin(0);
  ComPtr<IUnknown> passThru;
  ASSERT_EQ(CreatePosPassThru(outer.Get(), TRUE, pin, passThru.Receive()), S_OK);
  ComPtr<IMediaSeeking> seeking;
  ASSERT_EQ(passThru->QueryInterface(IID_IMediaSeeking, seeking.ReceiveVoid()), S_OK);
  ComPtr<IMediaPosition> position;
  ASSERT_EQ(passThru->QueryInterface(IID_IMediaPosition, position.ReceiveVoid()), S_OK);
  LONGLONG duration = 0;
  // The pass-through asks whatever is connected to its pin. With no connection there is no one to
  // ask, which differs from an upstream pin that lacks seeking.
  EXPECT_EQ(seeking->GetDuration(&duration), VFW_E_NOT_CONNECTED);

  // Our output pin offers no seeking: the request is not implemented.
  ComPtr<OutputPin> out(new OutputPin());
  ASSERT_EQ(out->Connect(pin, nullptr), S_OK);
  EXPECT_EQ(seeking->GetDuration(&duration), E_NOTIMPL);
  double rate;
  EXPECT_EQ(position->get_Rate(&rate), E_NOTIMPL);
  EXPECT_EQ(out->DisconnectBoth(), S_OK);
}

TEST(MediaSample, TimesFlagsAndLengths) {
  struct Case {
    bool start, stop;
    HRESULT answer;
    REFERENCE_TIME wantStop;
  } cases[] = {
      {false, false, VFW_E_SAMPLE_TIME_NOT_SET, 0},
      {true, false, VFW_S_NO_STOP_TIME, 101},
      {true, true, S_OK, 4196},
  };
  for (const Case& c : cases) {
    // With a start of 100 and no stop, GetTime reports a stop of 101, one unit later, and a
    // success code that says so. With both set, 4196 comes back unchanged.
    REFERENCE_TIME start = 100, stop = 4196;
    ComPtr<MediaSample> s = MediaSample::Make("abc", 3, false, c.start ? &start : nullptr,
                                              c.stop ? &stop : nullptr);
    REFERENCE_TIME a = 0, b = 0;
    EXPECT_EQ(s->GetTime(&a, &b), c.answer);
    if (c.start) {
      EXPECT_EQ(a, 100);
      EXPECT_EQ(b, c.wantStop);
    }
  }
  ComPtr<MediaSample> s(new MediaSample(16));
  EXPECT_EQ(s->GetActualDataLength(), 0);
  // The buffer holds 16 bytes: a length of 17 is refused, and 16, the full size, is still allowed.
  EXPECT_EQ(s->SetActualDataLength(17), VFW_E_BUFFER_OVERFLOW);
  EXPECT_EQ(s->SetActualDataLength(16), S_OK);
  EXPECT_EQ(s->IsSyncPoint(), S_FALSE);
  s->SetSyncPoint(TRUE);
  EXPECT_EQ(s->IsSyncPoint(), S_OK);
  // Makes GetPointer fail on demand, so that code handling samples can be tested on that path.
  s->FailGetPointer(E_OUTOFMEMORY);
  BYTE* p;
  EXPECT_EQ(s->GetPointer(&p), E_OUTOFMEMORY);
}

}  // namespace
