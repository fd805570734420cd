/*
 * Drives the MIDI SysEx link class against a scripted port system, then checks the real framework
 * and ALSA's encoder by themselves. A scripted test fills the port lists and the responder, lets
 * the connection check open the ports, and then asks for an identification or a restart. What the
 * class sends goes through the fake output into one log, and a scripted answer comes back on a
 * delivery thread through the callback of the input opened last. One lock guards that input and is
 * held during each scripted callback. The port system is declared before the class under test, so
 * it outlives the ports opened from it.
 */
#include <halvora/core/include_halvora_core.h>

#include <gtest/gtest.h>

#include <alsa/asoundlib.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// Copies the bytes out, so that the log entry does not depend on the lifetime of the message.
Bytes bytesOf (const juce::MidiMessage& message)
{
    return { message.getRawData(), message.getRawData() + message.getRawDataSize() };
}

// A scripted MIDI system: listed ports, ports that refuse to open, and a
// responder that answers what the tool sends. Replies arrive on a thread of
// their own, as from a MIDI driver, and only while the input is started.
class ScriptedPorts : public Halvora::MidiPortSystem
{
public:
    juce::Array<juce::MidiDeviceInfo> inputs, outputs;
    juce::StringArray refused; // identifiers that fail to open
    // Runs on the sending thread inside the send call. Left unset, or returning an empty list, it
    // stands for a silent device.
    std::function<std::vector<Bytes> (const Bytes&)> respond; // the replies, delivered in this order
    std::function<int (const Bytes&)> replyDelayMs; // after the request; none when unset
    std::vector<Bytes> sent; // every message or raw block, in order
    // Parallel to sent: the entry at the same index tells whether that message came through
    // sendRawBytes.
    std::vector<bool> sentRaw;
    // Identifiers in the order they were opened. A refused port leaves no entry, so tests can tell
    // an attempt from a success.
    juce::StringArray opened;
    // Stored by makeListConnection and emptied by the function given to that connection. Changing
    // inputs or outputs does not call it; a test has to do so itself.
    std::function<void()> listChanged;

    // Like the framework's input on Linux: start and stop only set a flag, a
    // callback already running goes on, and closing waits for it.
    struct Input : Halvora::MidiInputPort
    {
        Input (ScriptedPorts& owner, juce::MidiInputCallback& cb) : ports (owner), callback (cb) {}
        ~Input() override
        {
            // Deliveries hold this lock while they call back, so closing blocks here until a
            // running callback has returned. Without it the callback could go on with a destroyed
            // input.
            const std::lock_guard lock (ports.callbackLock);
            // A newer input may have been registered before this one is destroyed. Clearing the
            // pointer without the comparison would cut the new input off from its replies.
            if (ports.input_ == this)
                ports.input_ = nullptr;
        }
        void start() override { started = true; }
        void stop() override { started = false; }

        ScriptedPorts& ports;
        juce::MidiInputCallback& callback;
        // Atomic because the thread that uses the port sets it while a delivery thread reads it.
        std::atomic<bool> started { false };
    };

    struct Output : Halvora::MidiOutputPort
    {
        explicit Output (ScriptedPorts& owner) : ports (owner) {}
        void sendMessageNow (const juce::MidiMessage& message) override { ports.received (bytesOf (message), false); }
        // The span is copied into the log entry, so the caller's buffer need not outlive the call.
        void sendRawBytes (std::span<const std::uint8_t> bytes) override { ports.received ({ bytes.begin(), bytes.end() }, true); }
        ScriptedPorts& ports;
    };

    ~ScriptedPorts() override
    {
        // The threads use this object's lock and input pointer, so they must end before the
        // members are destroyed. Destroying a std::thread that is still joinable would also
        // terminate the program.
        for (auto& thread : deliveries)
            thread.join();
    }

    juce::Array<juce::MidiDeviceInfo> getAvailableInputs() override { return inputs; }
    juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() override { return outputs; }

    std::unique_ptr<Halvora::MidiOutputPort> openOutput (const juce::String& identifier) override
    {
        if (refused.contains (identifier))
            return nullptr;

        opened.add (identifier);
        return std::make_unique<Output> (*this);
    }

    std::unique_ptr<Halvora::MidiInputPort> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) override
    {
        if (refused.contains (identifier))
            return nullptr;

        opened.add (identifier);
        auto input = std::make_unique<Input> (*this, callback);
        // Registration takes the lock because a delivery thread may be reading the pointer. The
        // newest input replaces the earlier one, and from then on deliveries go to it alone.
        const std::lock_guard lock (callbackLock);
        input_ = input.get();
        return input;
    }

    Halvora::MidiDeviceListConnection makeListConnection (std::function<void()> changed) override
    {
        listChanged = std::move (changed);
        // The function captures this object, so the connection must be gone before the port system
        // is. Declaring the ports ahead of the class under test gives that order.
        return Halvora::MidiDeviceListConnection ([this] { listChanged = nullptr; });
    }

    // The command output and the input of one model's device.
    void offer (const juce::String& model)
    {
        // Example: offer ("Veko II") lists the output "Veko II Commands" with identifier "Veko II
        // out", and the input "Veko II" with identifier "Veko II in".
        outputs.add ({ model + " Commands", model + " out" });
        inputs.add ({ model, model + " in" });
    }

    // Both kinds of output end here, on the sender's thread. The message is logged before the
    // responder is asked, so it counts as sent even when nobody answers. The log has no lock of
    // its own; tests read it from the thread that sends.
    void received (Bytes message, bool raw)
    {
        sent.push_back (message);
        sentRaw.push_back (raw);

        if (! respond)
            return;

        if (auto answers = respond (message); ! answers.empty())
        {
            // The due time is fixed before the thread exists, so the time it takes to start does
            // not add to the delay.
            const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds (replyDelayMs ? replyDelayMs (message) : 0);
            // The answers are moved into the thread, which then no longer depends on the responder
            // or on the case that supplied them.
            deliveries.emplace_back ([this, due, answers = std::move (answers)] {
                std::this_thread::sleep_until (due);
                for (const auto& bytes : answers)
                {
                    // Locked anew for each reply, so a port can be closed between two replies of
                    // one request.
                    const std::lock_guard lock (callbackLock);
                    // Looked up at delivery, not at the request: a reply that finds no input, or a
                    // stopped one, is dropped and not kept for later. After a reconnection it goes
                    // to the input registered by then.
                    if (input_ != nullptr && input_->started)
                        input_->callback.handleIncomingMidiMessage (nullptr, juce::MidiMessage (bytes.data(), (int) bytes.size()));
                }
            });
        }
    }

    std::mutex callbackLock;
    // Not owned: the caller of openInput holds the port, and the port's destructor clears this
    // pointer. Read and write it under callbackLock.
    Input* input_ = nullptr;
    std::vector<std::thread> deliveries;
};

juce::MidiDeviceInfo port (const juce::String& name, const juce::String& id)
{
    return { name, id };
}

// Both requests are written with their F0 and F7 framing, because they are compared with the
// complete bytes of a logged message.
const Bytes identifyRequest { 0xF0, 0x00, 0x3B, 0x6C, 0x09, 0x36, 0x7A, 0xF7 };
const Bytes errorDataRequest { 0xF0, 0x7A, 0x2F, 0x10, 0x6B, 0xF7 };

// An error-data reply of the older Korvelin firmware: k = length - 2 is the
// index of the last data byte, and bytes k-3 to k carry minor and major.
Bytes errorData (int k, int major, int minor)
{
    // The reply has k + 2 bytes, so F7 sits at k + 1. With k = 164 and version 3.12 there are 166
    // bytes: 161 to 164 hold 0xC, 0, 3, 0, and 165 holds F7. Minor 100 (0x64) becomes 4, then 6.
    // The filler 0x55 is not a nibble, so reading at a wrong offset shows. k must be at least 4,
    // or the version would overwrite F0.
    Bytes reply ((size_t) k + 2, 0x55);
    reply.front() = 0xF0;
    reply.back() = 0xF7;
    reply[(size_t) k - 3] = (std::uint8_t) (minor & 0xF);
    reply[(size_t) k - 2] = (std::uint8_t) (minor >> 4);
    reply[(size_t) k - 1] = (std::uint8_t) (major & 0xF);
    reply[(size_t) k] = (std::uint8_t) (major >> 4);
    return reply;
}
}

//==============================================================================
struct PortCase
{
    const char* name;
    juce::Array<juce::MidiDeviceInfo> outputs, inputs;
    juce::StringArray refused;
    bool connected;
    // Compared only when a connection is expected; the 0 in the other cases is a filler.
    int portModel;
    // Counts outputs, not complete connections: the case with a Veko II output and a Korvelin
    // input expects 1 although it stays unconnected.
    int matchingPorts;
    // The order matters: the output is opened first, and an input is tried only for the model
    // whose output opened.
    juce::StringArray opened;
};

TEST (MidiSysExComm, FindsTheCommandPortsByName)
{
    // In the first case Veko II is listed first, yet only Korvelin's ports are opened, and the
    // count is still 2. A matching output is thus counted without being opened once another is in
    // use, while one that was tried and failed is left out.
    const std::vector<PortCase> cases {
        { "Korvelin wins over Veko II and both are counted",
          { port ("Veko II Commands", "o16"), port ("Korvelin Commands", "o1") },
          { port ("Veko II", "i16"), port ("Korvelin", "i1") },
          {},
          true,
          1,
          2,
          { "o1", "i1" } },
        { "letter case and trailing text do not matter",
          { port ("VEKO II commands 2", "o16") },
          { port ("veko ii", "i16") },
          {},
          true,
          16,
          1,
          { "o16", "i16" } },
        { "a port named for the model alone is no command port",
          { port ("Veko II", "o16") },
          { port ("Veko II", "i16") },
          {},
          false,
          0,
          0,
          {} },
        { "a port that fails to open is not counted and the next is tried",
          { port ("Veko II Commands", "bad"), port ("Veko II Commands", "o16") },
          { port ("Veko II", "i16") },
          { "bad" },
          true,
          16,
          1,
          { "o16", "i16" } },
        { "the input must carry the name of the model whose output opened",
          { port ("Veko II Commands", "o16") },
          { port ("Korvelin", "i1") },
          {},
          false,
          0,
          1,
          { "o16" } },
        { "the first input that opens is used",
          { port ("Korvelin Commands", "o1") },
          { port ("Korvelin", "bad"), port ("Korvelin 2", "i1b") },
          { "bad" },
          true,
          1,
          1,
          { "o1", "i1b" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScriptedPorts ports;
        ports.outputs = c.outputs;
        ports.inputs = c.inputs;
        ports.refused = c.refused;
        Halvora::MIDISysExComm midi (ports);

        // The check comes first because it does the connecting; the fields and the list of opened
        // ports below are read as its results.
        EXPECT_EQ (midi.isDeviceConnected(), c.connected);
        EXPECT_EQ (midi.connected, c.connected);
        EXPECT_EQ (midi.matchingPortCount, c.matchingPorts);
        EXPECT_EQ (ports.opened, c.opened);

        if (c.connected)
        {
            EXPECT_EQ (midi.portDeviceID.id, c.portModel);
        }
    }
}

// Shows that the port lists are kept from construction and replaced on notification. A device
// added without a notification stays invisible even to a repeated check.
TEST (MidiSysExComm, ListChangesReachTheNextConnectionCheck)
{
    ScriptedPorts ports;
    Halvora::MIDISysExComm midi (ports);
    EXPECT_FALSE (midi.isDeviceConnected());

    ports.offer ("Veko II");
    EXPECT_FALSE (midi.isDeviceConnected()) << "the lists are taken only when the system says they changed";

    // Calling an empty std::function throws, so the test stops here if the class did not
    // subscribe.
    ASSERT_TRUE (ports.listChanged);
    ports.listChanged();
    EXPECT_TRUE (midi.isDeviceConnected());
}

//==============================================================================
struct IdentifyCase
{
    const char* name;
    const char* portName;
    // An empty optional means that this request gets no answer, and the exchange runs into its
    // time limit.
    std::optional<Bytes> identificationReply;
    std::optional<Bytes> errorDataReply;
    bool answered;
    int model;
    std::uint16_t version;
    bool fromErrorData;
    // 1 when the identification request was all that went out, 2 when the error-data request
    // followed it.
    size_t messagesSent;
};

TEST (MidiSysExComm, IdentifiesFromTheReplies)
{
    // F0, the model in four nibbles and the version in four, least significant first, F7.
    const Bytes veko2At65 { 0xF0, 0x0, 0x1, 0x0, 0x0, 0x5, 0x0, 0x3, 0x0, 0xF7 };
    // The first nibble carries 0x10 where 0x1 in the second place would be usual. Or-ing it in as
    // it comes gives model 16; masking it to four bits would give 0.
    const Bytes unmasked { 0xF0, 0x10, 0x0, 0x0, 0x0, 0x5, 0x0, 0x3, 0x0, 0xF7 };
    const Bytes nineBytes { 0xF0, 0x0, 0x1, 0x0, 0x0, 0x5, 0x0, 0x3, 0xF7 };
    const Bytes noteOn { 0x90, 0x40, 0x7F };
    const Bytes model5 { 0xF0, 0x5, 0x0, 0x0, 0x0, 0x5, 0x0, 0x3, 0x0, 0xF7 };
    // The version nibbles 1, 8, 1, 0 read from the low end give 0x0181. The next reply differs in
    // its lowest nibble alone and gives 0x0182, which sets the accepted version apart from its
    // neighbour.
    const Bytes korvelinAt181 { 0xF0, 0x1, 0x0, 0x0, 0x0, 0x1, 0x8, 0x1, 0x0, 0xF7 };
    const Bytes korvelinAt182 { 0xF0, 0x1, 0x0, 0x0, 0x0, 0x2, 0x8, 0x1, 0x0, 0xF7 };
    const Bytes korvelinAt290 { 0xF0, 0x1, 0x0, 0x0, 0x0, 0x0, 0x9, 0x2, 0x0, 0xF7 };

    // Error data is asked for on a Korvelin port whose identification went unanswered; a Veko II
    // port gets one request whatever happens. Among the lengths tried, k = 164, 224 and 230 pass
    // while 200 and 223 fail. The version packs major above seven bits of minor: 3.12 is 3 * 128 +
    // 12 = 396, and 4.100 is 612.
    const std::vector<IdentifyCase> cases {
        { "Veko II answers its model", "Veko II", veko2At65, {}, true, 16, 0x0305, false, 1 },
        { "nibbles are or-ed as they come, unmasked", "Veko II", unmasked, {}, true, 16, 0x0305, false, 1 },
        { "a reply of 9 bytes is ignored, and a Veko II gets no error-data request",
          "Veko II",
          nineBytes,
          {},
          false,
          0,
          0,
          false,
          1 },
        { "a message that is not system-exclusive is no reply", "Veko II", noteOn, {}, false, 0, 0, false, 1 },
        { "another model on the port is refused", "Veko II", model5, {}, false, 0, 0, false, 1 },
        { "a Korvelin behind a Veko II port, version 0x181", "Veko II", korvelinAt181, {}, true, 1, 0x181, false, 1 },
        { "a Korvelin behind a Veko II port with any other version is refused",
          "Veko II",
          korvelinAt182,
          {},
          false,
          0,
          0,
          false,
          1 },
        { "a Korvelin that answers its model", "Korvelin", korvelinAt290, {}, true, 1, 0x0290, false, 1 },
        { "an older Korvelin: error data with k = 164", "Korvelin", {}, errorData (164, 3, 12), true, 1, 3 << 7 | 12, true, 2 },
        { "an older Korvelin: error data with k = 230", "Korvelin", {}, errorData (230, 4, 100), true, 1, 4 << 7 | 100, true, 2 },
        { "error data with k = 224 is accepted", "Korvelin", {}, errorData (224, 2, 1), true, 1, 2 << 7 | 1, true, 2 },
        { "error data with k = 200 is refused", "Korvelin", {}, errorData (200, 3, 12), false, 0, 0, false, 2 },
        { "error data with k = 223 is refused", "Korvelin", {}, errorData (223, 3, 12), false, 0, 0, false, 2 },
        { "a silent Korvelin", "Korvelin", {}, {}, false, 0, 0, false, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScriptedPorts ports;
        ports.offer (c.portName);
        ports.respond = [&c] (const Bytes& message) {
            // The last branch is a temporary, so the whole expression yields a copy, which the
            // const reference keeps alive until the return. A message that is neither request gets
            // no answer.
            const auto& reply = message == identifyRequest    ? c.identificationReply
                                : message == errorDataRequest ? c.errorDataReply
                                                              : std::optional<Bytes>();
            return reply ? std::vector<Bytes> { *reply } : std::vector<Bytes>();
        };

        Halvora::MIDISysExComm midi (ports);
        ASSERT_TRUE (midi.isDeviceConnected());

        // No case expects version 0x1234, and 16 differs from the models 1 and 5 in the refused
        // replies, so a value written before the refusal would show below.
        std::uint16_t version = 0x1234;
        Halvora::DeviceID model (16);
        const bool answered = midi.getVersionAndDeviceID (version, model);

        EXPECT_EQ (answered, c.answered);
        EXPECT_EQ (midi.versionValid, c.answered);
        EXPECT_EQ (midi.errorDataRead, c.fromErrorData);
        EXPECT_EQ (ports.sent.size(), c.messagesSent);
        EXPECT_EQ (ports.sent.front(), identifyRequest);

        if (c.messagesSent > 1)
        {
            EXPECT_EQ (ports.sent[1], errorDataRequest);
        }

        if (c.answered)
        {
            EXPECT_EQ (model.id, c.model);
            EXPECT_EQ (version, c.version);
            EXPECT_EQ (midi.version, c.version);
            // The port was opened under the model its name suggests. A Korvelin behind a Veko II
            // port must change that to 1 once it has answered.
            EXPECT_EQ (midi.portDeviceID.id, c.model);
        }
        else
        {
            EXPECT_EQ (version, 0x1234) << "a failed identification leaves the caller's values alone";
            EXPECT_EQ (model.id, 16);
        }
    }
}

// With no responder set, both the identification and the error-data request run out. Two waits of
// 500 ms make about 1000 ms; the limits allow 10 ms less for clock differences, and a third wait
// would reach 1500 and fail.
TEST (MidiSysExComm, MissingReplyCostsHalfASecondPerMessage)
{
    ScriptedPorts ports;
    ports.offer ("Korvelin");
    Halvora::MIDISysExComm midi (ports);
    ASSERT_TRUE (midi.isDeviceConnected());

    std::uint16_t version = 0;
    Halvora::DeviceID model;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (midi.getVersionAndDeviceID (version, model));
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

    EXPECT_GE (elapsed, 990.0);
    EXPECT_LT (elapsed, 1500.0);
}

TEST (MidiSysExComm, NothingIsSentOrAskedWithoutConnection)
{
    ScriptedPorts ports;
    // Only the output is listed, so connecting gets halfway: a port is open for sending, yet
    // nothing may leave through it.
    ports.outputs.add (port ("Veko II Commands", "out"));
    Halvora::MIDISysExComm midi (ports);

    EXPECT_FALSE (midi.isDeviceConnected()) << "the output opened, but there is no input";
    std::uint16_t version = 0;
    Halvora::DeviceID model;
    EXPECT_FALSE (midi.getVersionAndDeviceID (version, model));
    midi.sendRestartToBootloader();
    EXPECT_TRUE (ports.sent.empty());
}

TEST (MidiSysExComm, RestartIntoTheBootloaderLeavesAsRawBytes)
{
    ScriptedPorts ports;
    ports.offer ("Veko II");
    Halvora::MIDISysExComm midi (ports);
    ASSERT_TRUE (midi.isDeviceConnected());

    midi.sendRestartToBootloader();

    // Exactly one message: the restart goes out without an identification before it.
    ASSERT_EQ (ports.sent.size(), 1u);
    EXPECT_TRUE (ports.sentRaw.front());
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ (ports.sent.front(), (Bytes { 0xE3, 0x96, 0x2A, 0x7A, 0x7D, 0x7C, 0x91, 0xE6 }));
}

// The list-change notification replaces the lists on one thread while the
// connection check reads them on another.
TEST (MidiSysExComm, ListReplacementAndConnectionCheckMayOverlap)
{
    ScriptedPorts ports;
    // The 500 names that match nothing make each replacement and each search of the lists take
    // longer, so the two threads overlap more often. The matching port comes last, so a search has
    // to pass all of them.
    for (int i = 0; i < 500; ++i)
        ports.outputs.add (port ("Synth " + juce::String (i), "s" + juce::String (i)));
    ports.offer ("Veko II");
    Halvora::MIDISysExComm midi (ports);

    std::atomic<bool> done { false };
    std::thread notifier ([&] { while (! done) ports.listChanged(); });

    for (int i = 0; i < 2000; ++i)
        ASSERT_TRUE (midi.isDeviceConnected());

    // Must be set before the join, since the notifier loops until it sees the flag.
    done = true;
    notifier.join();
}

//==============================================================================
// Korvelin replies: the identification of version 2.16 and error data of 3.12.
struct LateKorvelin
{
    const Bytes identification { 0xF0, 0x1, 0x0, 0x0, 0x0, 0x0, 0x9, 0x2, 0x0, 0xF7 };
    const Bytes errorDataReply = errorData (164, 3, 12);

    // Offers the port and answers every message: the identification request with its own reply,
    // anything else with error data. The responder refers to this object, which must therefore
    // live until the last send; the delivery threads hold their own copies of the bytes.
    void answer (ScriptedPorts& ports, int identificationDelayMs, int errorDataDelayMs) const
    {
        ports.offer ("Korvelin");
        ports.respond = [this] (const Bytes& message) {
            return std::vector<Bytes> { message == identifyRequest ? identification : errorDataReply };
        };
        ports.replyDelayMs = [=] (const Bytes& message) { return message == identifyRequest ? identificationDelayMs : errorDataDelayMs; };
    }
};

// The identification answered only after its exchange gave up, while the
// error-data exchange waits: it is not taken for the error data. The order
// makes the case, not the time: the late reply comes once the error data was
// asked for, and the error data right after it.
TEST (MidiSysExComm, LateReplyToThePreviousExchangeIsNotTaken)
{
    ScriptedPorts ports;
    const LateKorvelin korvelin;
    ports.offer ("Korvelin");
    // The identification request gets silence. The error-data request then gets both replies on
    // one thread, so their order is fixed without relying on any delay.
    ports.respond = [&] (const Bytes& message) {
        return message == identifyRequest ? std::vector<Bytes>() : std::vector<Bytes> { korvelin.identification, korvelin.errorDataReply };
    };
    Halvora::MIDISysExComm midi (ports);
    ASSERT_TRUE (midi.isDeviceConnected());

    std::uint16_t version = 0;
    Halvora::DeviceID model;
    ASSERT_TRUE (midi.getVersionAndDeviceID (version, model));
    EXPECT_TRUE (midi.errorDataRead);
    // 3 << 7 | 12 is 396, while the late identification carries 0x0290, or 656, so the value shows
    // which reply was used.
    EXPECT_EQ (version, 3 << 7 | 12);
}

// A reply that arrives just as the wait ends belongs either to its own
// exchange, whole, or to none.
TEST (MidiSysExComm, ReplyAtTheTimeLimitIsTakenWholeOrNotAtAll)
{
    // Either outcome may occur in a round, because the reply is due at the very moment the wait
    // ends; repeating gives both a chance.
    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE (round);
        ScriptedPorts ports;
        const LateKorvelin korvelin;
        korvelin.answer (ports, Halvora::MIDISysExComm::replyTimeoutMs, 50);
        Halvora::MIDISysExComm midi (ports);
        ASSERT_TRUE (midi.isDeviceConnected());

        std::uint16_t version = 0;
        Halvora::DeviceID model;
        ASSERT_TRUE (midi.getVersionAndDeviceID (version, model));
        // Version and message count must tell the same story: 0x290 after one request, or 396
        // after two. Any mixture means that a reply crossed into the wrong exchange.
        EXPECT_EQ (version, midi.errorDataRead ? 3 << 7 | 12 : 0x290);
        EXPECT_EQ (ports.sent.size(), midi.errorDataRead ? 2u : 1u);
    }
}

// Replies keep arriving while the ports are closed and reopened: a callback
// that waits for the reply lock must never hold up the closing of its port.
TEST (MidiSysExComm, RepliesDuringReconnectionsNeitherDeadlockNorMix)
{
    const Bytes veko2At65 { 0xF0, 0x0, 0x1, 0x0, 0x0, 0x5, 0x0, 0x3, 0x0, 0xF7 };
    ScriptedPorts ports;
    ports.offer ("Veko II");
    Halvora::MIDISysExComm midi (ports);

    std::atomic<bool> done { false };
    std::thread flood ([&] {
        const juce::MidiMessage message (veko2At65.data(), (int) veko2At65.size());
        while (! done)
        {
            {
                const std::lock_guard lock (ports.callbackLock);
                // Unlike the scripted deliveries, this does not ask whether the input is started,
                // so replies also arrive outside an exchange. The pointer is null while the port
                // is closed.
                if (ports.input_ != nullptr)
                    ports.input_->callback.handleIncomingMidiMessage (nullptr, message);
            }
            // Sleeps after the inner block has released the lock; holding it here would keep the
            // input's destructor waiting.
            std::this_thread::sleep_for (std::chrono::microseconds (50));
        }
    });

    // No responder is set, so each identification is answered by the flood alone.
    for (int i = 0; i < 200; ++i)
    {
        ASSERT_TRUE (midi.isDeviceConnected());
        std::uint16_t version = 0;
        Halvora::DeviceID model;
        ASSERT_TRUE (midi.getVersionAndDeviceID (version, model));
        ASSERT_EQ (version, 0x0305);
    }

    done = true;
    flood.join();
}

//==============================================================================
// Without a sequencer ALSA reports every failed open; that is expected here.
void ignoreAlsaError (const char*, int, const char*, int, const char*, ...) {}

// The framework's ALSA client is created and destroyed on demand: calls from
// several threads at once must not meet inside it.
TEST (FrameworkMidi, CallsFromSeveralThreadsAreSerialised)
{
    // openInput takes a callback by reference, so one has to exist even though no port is expected
    // to open.
    struct Ignore : juce::MidiInputCallback
    {
        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override {}
    } ignore;

    // The handler applies to the whole process and is not put back, so it stays in force for tests
    // that run afterwards.
    snd_lib_error_set_handler (ignoreAlsaError);

    auto& system = Halvora::MidiPortSystem::framework();
    std::vector<std::thread> threads;

    // Eight threads make 2000 rounds of four calls, 64000 in all. Opening an unknown port must
    // return null each time; beyond that, the test is that the calls finish without a crash or a
    // hang.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back ([&] {
            for (int i = 0; i < 2000; ++i)
            {
                system.getAvailableInputs();
                system.getAvailableOutputs();
                EXPECT_EQ (system.openOutput ("no such port"), nullptr);
                EXPECT_EQ (system.openInput ("no such port", ignore), nullptr);
            }
        });

    for (auto& thread : threads)
        thread.join();
}

//==============================================================================
// What the device receives: the framework sends every message through ALSA's
// MIDI event encoder (a USB-MIDI driver packetises a byte stream the same way).
// The requests stay whole; the restart bytes become two Note On messages.
std::vector<Bytes> encodedByAlsa (const juce::MidiMessage& message)
{
    snd_midi_event_t* encoder = nullptr;
    snd_midi_event_t* decoder = nullptr;
    snd_midi_event_new (4096, &encoder);
    snd_midi_event_new (4096, &decoder);
    // Makes the decoder write the status byte for every event. Without it, a note under running
    // status would come out as two data bytes and could not be compared as a complete message.
    snd_midi_event_no_status (decoder, 1);

    std::vector<Bytes> events;
    const auto* data = message.getRawData();
    long remaining = message.getRawDataSize();

    // As the framework's sendMessageNow does: encode until every byte is used.
    while (remaining > 0)
    {
        snd_seq_event_t event;
        snd_seq_ev_clear (&event);
        const auto used = snd_midi_event_encode (encoder, data, remaining, &event);
        // Stops on an error, and also when no byte was used, which would otherwise repeat forever.
        if (used <= 0)
            break;

        data += used;
        remaining -= used;

        // Bytes were used but no message is complete yet, as with a status byte cut short by the
        // next one. An unfinished message at the end leaves no event either.
        if (event.type == SND_SEQ_EVENT_NONE)
            continue;

        unsigned char bytes[256];
        // Decoded before the next encode call, because a system-exclusive event points into the
        // encoder's own buffer. A negative result becomes an empty entry, which makes the
        // comparison fail.
        const auto length = snd_midi_event_decode (decoder, bytes, sizeof (bytes), &event);
        events.emplace_back (bytes, bytes + std::max (0L, length));
    }

    snd_midi_event_free (decoder);
    snd_midi_event_free (encoder);
    return events;
}

TEST (MidiSysExComm, AlsaSendsTheRequestsWholeAndTheRestartAsTwoNotes)
{
    using Comm = Halvora::MIDISysExComm;
    const auto& restart = Comm::RAW_COMMAND_RESTART_TO_BOOTLOADER;

    // The command arrays hold the data without framing; createSysExMessage adds F0 and F7, so 6
    // bytes become the 8 of the identification request and 4 become the 6 of the other.
    const std::vector<std::pair<juce::MidiMessage, std::vector<Bytes>>> cases {
        { juce::MidiMessage::createSysExMessage (Comm::SYSEX_COMMAND_GET_VERSION_AND_DEVICE_ID.data(), 6), { identifyRequest } },
        { juce::MidiMessage::createSysExMessage (Comm::SYSEX_COMMAND_OLD_KORV_GET_ERROR_DATA.data(), 4), { errorDataRequest } },
        // E3 is cut short by 96; 7D 7C repeat the running Note On; 91 is cut short by E6, which ends unfinished.
        { juce::MidiMessage (restart.data(), (int) restart.size()), { { 0x96, 0x2A, 0x7A }, { 0x96, 0x7D, 0x7C } } },
    };

    for (const auto& [message, events] : cases)
    {
        SCOPED_TRACE (juce::String::toHexString (message.getRawData(), message.getRawDataSize()));
        EXPECT_EQ (encodedByAlsa (message), events);
    }
}
