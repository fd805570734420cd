// The usbfs side of a virtual device node: what the Linux kernel would answer
// to libusb's ioctls on /dev/bus/usb/BBB/DDD. URBs are queued and reaped as
// the kernel does it; bulk data goes to and comes from the device's firmware
// model in packets of the endpoint's maximum size.

#include "HostClock.h"
#include "TestbedInternals.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace VirtualVeko
{
namespace
{
// The answer to one ioctl, filled in under the lock and carried out by onIoctl after it. A default
// one means success with result 0, which is why handlers return {} when all went well.
struct Completion
{
    long result = 0;
    int error = 0;
    std::string configurationAttribute; // written to sysfs before the client continues
    // Tells whether configurationAttribute is to be written at all, since an empty text is a valid
    // value.
    bool setsConfiguration = false;
};

Completion fail (int error)
{
    Completion failed;
    failed.result = -1;
    failed.error = error;
    return failed;
}

Completion succeed (long result)
{
    Completion done;
    done.result = result;
    return done;
}

// Handles a single ioctl of one client. onIoctl creates and uses it with the testbed's mutex held,
// so its methods change node, client and firmware state directly and must not take that mutex
// again. Failures of the ioctl itself come back as a Completion, whereas the fate of an URB is
// written into its header and seen only when the client reaps it.
class UsbfsRequest
{
public:
    UsbfsRequest (Testbed::Impl& owner, Node& target, UMockdevIoctlClient* caller)
        : impl (owner), node (target), client (caller), arg (umockdev_ioctl_client_get_arg (caller)) {}

    Completion handle()
    {
        const auto request = umockdev_ioctl_client_get_request (client);

        // Reaping and discarding come before the check for a detached node: after an unplug the
        // host must still be able to collect finished URBs and cancel pending ones. Everything
        // else on a stale handle gets ENODEV.
        if (request == USBDEVFS_REAPURBNDELAY)
            return reap();

        if (request == USBDEVFS_DISCARDURB)
            return discard();

        if (node.detached)
            return fail (ENODEV);

        switch (request)
        {
            case USBDEVFS_GET_CAPABILITIES:
                return capabilities();

            case USBDEVFS_CLAIMINTERFACE:
                return claim (argument());

            case USBDEVFS_RELEASEINTERFACE:
                return release (argument());

            case USBDEVFS_SETCONFIGURATION:
                return setConfiguration ((int) argument());

            case USBDEVFS_SUBMITURB:
                return submit();

            case USBDEVFS_GETDRIVER:
            case USBDEVFS_IOCTL:
                return fail (ENODATA); // no kernel driver is bound

            case USBDEVFS_GET_SPEED:
                return succeed (2); // full speed

            case USBDEVFS_RESET:
            // Accepted without touching any state: claims, queued URBs and waiting replies stay as
            // they are.
            case USBDEVFS_CLEAR_HALT:
                return {};

            default:
                return fail (ENOTTY);
        }
    }

private:
    Testbed::Impl& impl;
    Node& node;
    UMockdevIoctlClient* client;
    UMockdevIoctlData* arg;

    // Creates the client's entry on first use, so no separate step is needed when a process opens
    // the node. onClientVanished removes it again.
    ClientState& state() { return node.clients[client]; }
    Firmware& firmware() { return node.device->firmware; }

    // For these requests the ioctl argument points to a 32-bit number in the client's memory. The
    // value is 0 when that memory cannot be resolved.
    std::uint32_t argument()
    {
        std::uint32_t value = 0;

        if (auto* data = umockdev_ioctl_data_resolve (arg, 0, sizeof (value), nullptr))
        {
            std::memcpy (&value, data->data, sizeof (value));
            g_object_unref (data);
        }

        return value;
    }

    Completion capabilities()
    {
        auto* data = umockdev_ioctl_data_resolve (arg, 0, sizeof (std::uint32_t), nullptr);

        if (data == nullptr)
            return fail (EFAULT);

        // Without a packet size limit libusb can hand over a large bulk transfer as one URB;
        // send() and serviceIn() do the splitting into packets themselves.
        const std::uint32_t caps = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
        std::memcpy (data->data, &caps, sizeof (caps));
        g_object_unref (data);
        return {};
    }

    // The caller's own claim is left out, so claiming an interface twice from the same client
    // succeeds.
    bool claimedByOthers (int interfaceNumber) const
    {
        for (const auto& [other, otherState] : node.clients)
            if (other != client && otherState.claimed.count (interfaceNumber) != 0)
                return true;

        return false;
    }

    // The errno a claim would be refused with, or 0; it changes nothing. Both the explicit claim
    // and the implicit one in bulk() go by it. An unconfigured device has no interfaces, so ENOENT
    // is decided before EBUSY.
    int claimError (int interfaceNumber) const
    {
        if (node.configuration != 1 || interfaceNumber != node.descriptors.interfaceNumber)
            return ENOENT;

        return claimedByOthers (interfaceNumber) ? EBUSY : 0;
    }

    Completion claim (std::uint32_t interfaceNumber)
    {
        const int error = claimError ((int) interfaceNumber);
        // Logged before the result is acted on, so refused claims appear in the event log too,
        // with their errno.
        impl.logEvent (*node.device, node.mode, BusEvent::Kind::claimInterface, (int) interfaceNumber, error);

        if (error != 0)
            return fail (error);

        state().claimed.insert ((int) interfaceNumber);
        return {};
    }

    Completion release (std::uint32_t interfaceNumber)
    {
        // Only a claim held by this client can be released: erase finds nothing for one held
        // elsewhere or already released, and that gives EINVAL.
        const int error = state().claimed.erase ((int) interfaceNumber) == 0 ? EINVAL : 0;
        impl.logEvent (*node.device, node.mode, BusEvent::Kind::releaseInterface, (int) interfaceNumber, error);
        return error != 0 ? fail (error) : Completion {};
    }

    Completion setConfiguration (int value)
    {
        // Linux refuses while any interface of the device is claimed, by anyone.
        bool anyClaimed = false;

        for (const auto& [owner, ownerState] : node.clients)
            anyClaimed = anyClaimed || ! ownerState.claimed.empty();

        // A claim outweighs a bad number: value 2 gives EBUSY while an interface is claimed and
        // EINVAL otherwise. The caller's own claim counts as well, so it must release first.
        const int error = anyClaimed ? EBUSY : (value < -1 || value > 1) ? EINVAL
                                                                         : 0;
        impl.logEvent (*node.device, node.mode, BusEvent::Kind::setConfiguration, value, error);

        if (error != 0)
            return fail (error);

        // Both 0 and -1 leave the device unconfigured. Claims and bulk URBs then fail with ENOENT
        // until configuration 1 is set again.
        node.configuration = value == 1 ? 1 : 0;

        Completion done;
        // A device whose attribute is meant to be unreadable keeps it so: the node's configuration
        // changes, but sysfs is not rewritten.
        done.setsConfiguration = node.device->configuration != ConfigurationAttribute::unreadable;
        done.configurationAttribute = configurationAttributeText (node.configuration == 1 ? ConfigurationAttribute::active
                                                                                          : ConfigurationAttribute::unconfigured);
        return done;
    }

    // Takes one URB from the client. The references to header and buffer pass to control() or
    // bulk() when these return 0; on an error they still belong to this method, which releases
    // them. Those two must therefore make all their checks before they release or queue anything.
    Completion submit()
    {
        auto* header = umockdev_ioctl_data_resolve (arg, 0, sizeof (usbdevfs_urb), nullptr);

        if (header == nullptr)
            return fail (EFAULT);

        auto* urb = reinterpret_cast<usbdevfs_urb*> (header->data);
        UMockdevIoctlData* buffer = nullptr;

        // A negative length is refused before the cast to an unsigned size could turn it into a
        // huge one. Length 0 is valid and leaves the buffer null, which the bulk path has to cope
        // with.
        if (urb->buffer_length < 0
            || (urb->buffer_length > 0
                && (buffer = umockdev_ioctl_data_resolve (header, offsetof (usbdevfs_urb, buffer), (gsize) urb->buffer_length, nullptr)) == nullptr))
        {
            g_object_unref (header);
            return fail (EFAULT);
        }

        // Stays in force for URB types that are not emulated, such as interrupt transfers, and for
        // control URBs on an endpoint other than 0.
        int error = EINVAL;

        if (urb->type == USBDEVFS_URB_TYPE_CONTROL && urb->endpoint == 0)
            error = control (header, buffer);
        else if (urb->type == USBDEVFS_URB_TYPE_BULK)
            error = bulk (header, buffer);

        if (error != 0)
        {
            releaseData (buffer);
            g_object_unref (header);
            return fail (error);
        }

        return {};
    }

    int control (UMockdevIoctlData* header, UMockdevIoctlData* buffer)
    {
        auto* urb = reinterpret_cast<usbdevfs_urb*> (header->data);

        // The buffer of a control URB starts with the 8-byte setup packet; the data stage follows
        // it.
        if (buffer == nullptr || urb->buffer_length < 8)
            return EINVAL;

        const auto* setup = buffer->data;
        const int requestType = setup[0], request = setup[1];
        const int value = setup[2] | setup[3] << 8;
        // Limited by both the length in the setup packet and the room behind it, so the copy below
        // stays inside the buffer. A host that asks for 9 bytes of a 32-byte configuration gets
        // just the header, from which it can read the total length.
        const int length = std::min (setup[6] | setup[7] << 8, urb->buffer_length - 8);
        std::optional<std::vector<std::uint8_t>> answer;

        if (requestType == 0x80 && request == 6)
        {
            // The high byte is the descriptor type and the low byte its index: 0x0302 asks for
            // string 2.
            const int type = value >> 8, index = value & 0xFF;

            if (type == 1)
                answer = node.descriptors.device;
            else if (type == 2 && index == 0)
                answer = node.descriptors.configuration;
            else if (type == 3)
                if (auto text = stringDescriptor (node.descriptors, index); ! text.empty())
                    answer = text;
        }
        else if (requestType == 0x80 && request == 0)
        {
            answer = std::vector<std::uint8_t> { 0, 0 };
        }
        else if (requestType == 0x80 && request == 8)
        {
            answer = std::vector<std::uint8_t> { (std::uint8_t) node.configuration };
        }

        // The log entry starts with the 8 setup bytes, followed by the bytes moved. The requested
        // length logged below leaves the setup bytes out.
        std::vector<std::uint8_t> logged (setup, setup + 8);

        if (answer.has_value())
        {
            const int moved = std::min (length, (int) answer->size());
            std::memcpy (buffer->data + 8, answer->data(), (size_t) moved);
            logged.insert (logged.end(), answer->begin(), answer->begin() + moved);
            urb->status = 0;
            urb->actual_length = moved;
        }
        else
        {
            // A request without an answer still counts as submitted. The stall reaches the host as
            // the URB's status when it reaps it.
            urb->status = -EPIPE;
            urb->actual_length = 0;
        }

        impl.logTransfer (node, Transfer::Kind::control, 0, urb->buffer_length - 8, std::move (logged),
                          answer.has_value() ? Transfer::Outcome::completed : Transfer::Outcome::stalled);
        g_object_unref (buffer);
        // Control URBs finish at once. The header reference now belongs to the queue, and reap()
        // or onClientVanished releases it.
        state().reapable.push_back (header);
        return 0;
    }

    int bulk (UMockdevIoctlData* header, UMockdevIoctlData* buffer)
    {
        auto* urb = reinterpret_cast<usbdevfs_urb*> (header->data);
        const auto& descriptors = node.descriptors;
        const std::uint8_t endpoint = urb->endpoint;

        // The test for outEndpoint 0 matters for an interface without a bulk pair: its endpoint
        // fields are 0, so an URB for endpoint 0 would otherwise match.
        if (node.configuration != 1 || descriptors.outEndpoint == 0
            || (endpoint != descriptors.outEndpoint && endpoint != descriptors.inEndpoint))
            return ENOENT;

        // The kernel claims the interface for a process that uses it unclaimed.
        if (state().claimed.count (descriptors.interfaceNumber) == 0)
        {
            // An implicit claim that is refused fails the URB and leaves no event; one that is
            // granted is logged like an explicit claim.
            if (const int error = claimError (descriptors.interfaceNumber); error != 0)
                return error;

            state().claimed.insert (descriptors.interfaceNumber);
            impl.logEvent (*node.device, node.mode, BusEvent::Kind::claimInterface, descriptors.interfaceNumber, 0);
        }

        // An OUT URB is passed to the firmware and finished right here. An IN URB is queued with
        // its address in the client, by which discard() finds it later.
        if ((endpoint & 0x80) == 0)
            send (header, buffer);
        else
            node.pendingIn.push_back ({ client, header, buffer, header->client_addr, endpoint, urb->buffer_length, 0 });

        // Needed after both directions: a command just sent may have produced the reply an earlier
        // IN URB waits for, and a new IN URB may find replies already waiting. It must run before
        // the two checks below, which ask what is still pending.
        serviceIn();

        // A device set to vanish leaves while the host waits for its reply.
        if (firmware().vanishWhileHostWaits && ! node.pendingIn.empty() && ! node.detached)
        {
            // Cleared so that the device vanishes once. The departure is asked for with a delay of
            // 20 ms, so this submission itself still succeeds.
            firmware().vanishWhileHostWaits = false;
            impl.requestDeparture (node, Departure::unplug, 20);
        }

        // A host waiting for the reply to a lost command would wait its whole
        // time-out for nothing: that wait elapses at once.
        if (firmware().lastCommandLost && ! node.pendingIn.empty() && firmware().replies.empty())
        {
            // Cleared so that one lost command cuts short one wait; later waits run their normal
            // time.
            firmware().lastCommandLost = false;
            HostClock::elapseEarliestDeadline();
        }

        return 0;
    }

    // Delivers an OUT URB to the firmware and finishes it. The URB is reported as moved in full
    // whatever the firmware makes of the data; a refusal can show only in the replies.
    void send (UMockdevIoctlData* header, UMockdevIoctlData* buffer)
    {
        auto* urb = reinterpret_cast<usbdevfs_urb*> (header->data);
        const int length = urb->buffer_length;
        std::vector<std::uint8_t> bytes;

        if (buffer != nullptr)
        {
            bytes.assign (buffer->data, buffer->data + length);
            g_object_unref (buffer);
        }

        // Cuts the data into packets as the bus would: one byte more than maxPacketSize gives two
        // calls, the second with a single byte. An empty URB makes no call but is still logged and
        // completed. The spans point into bytes, so this must be done before bytes is moved into
        // the log.
        for (int offset = 0; offset < length; offset += Firmware::maxPacketSize)
            firmware().receive (std::span (bytes).subspan ((size_t) offset, (size_t) std::min (Firmware::maxPacketSize, length - offset)));

        urb->status = 0;
        urb->actual_length = length;
        impl.logTransfer (node, Transfer::Kind::bulkOut, urb->endpoint, length, std::move (bytes), Transfer::Outcome::completed);
        state().reapable.push_back (header);
    }

    // Hands waiting reply packets to the IN URBs in the order they were
    // submitted. An URB ends when it is full, on a short packet, or with
    // -EOVERFLOW when a packet does not fit.
    void serviceIn()
    {
        auto& replies = firmware().replies;

        // One pass for each IN URB that can be finished. The loop goes on because several waiting
        // replies may complete several URBs in one call.
        while (! node.pendingIn.empty() && ! node.detached)
        {
            auto& urb = node.pendingIn.front();
            auto departure = Departure::none;
            std::optional<Transfer::Outcome> outcome;

            // Example with an URB for two full packets: a full packet leaves it open, and a
            // following one of 10 bytes ends it with maxPacketSize + 10 bytes. Two full packets
            // end it by filling it, and any further packet is left for the next URB.
            while (! outcome.has_value() && ! replies.empty() && urb.filled < urb.requested)
            {
                auto packet = std::move (replies.front());
                replies.pop_front();
                const int room = urb.requested - urb.filled;
                const int size = (int) packet.bytes.size();
                // With room for 4 bytes and a packet of 10, 4 are copied and the URB ends as an
                // overflow. The other 6 are gone, as the packet has already left the queue.
                const int taken = std::min (room, size);
                std::memcpy (urb.buffer->data + urb.filled, packet.bytes.data(), (size_t) taken);
                urb.filled += taken;
                departure = packet.departure;

                if (size > room)
                    outcome = Transfer::Outcome::overflow;
                else if (size < Firmware::maxPacketSize)
                    outcome = Transfer::Outcome::completed;
            }

            // Also finishes an URB of length 0 at once, without taking a packet.
            if (! outcome.has_value() && urb.filled == urb.requested)
                outcome = Transfer::Outcome::completed;

            // The replies ran out first. The URB stays at the front with the bytes it has, and a
            // later call continues to fill it.
            if (! outcome.has_value())
                return;

            // A copy, because urb refers to the front element, which the next line destroys.
            auto finished = urb;
            node.pendingIn.pop_front();
            finishIn (finished, *outcome);

            // Asked for only after the reply is reapable, so the host can still read the reply
            // that precedes the departure.
            if (departure != Departure::none)
                impl.requestDeparture (node, departure, 0);
        }
    }

    // Completes an IN URB: releases the buffer and passes the header reference to the queue. That
    // queue is the one of the client that submitted the URB, which need not be the client whose
    // ioctl is being handled.
    void finishIn (Urb& urb, Transfer::Outcome outcome)
    {
        auto* header = reinterpret_cast<usbdevfs_urb*> (urb.header->data);
        header->status = outcome == Transfer::Outcome::overflow ? -EOVERFLOW : 0;
        header->actual_length = urb.filled;
        impl.logTransfer (node, Transfer::Kind::bulkIn, urb.endpoint, urb.requested, filledBytes (urb), outcome);
        releaseData (urb.buffer);
        node.clients[urb.client].reapable.push_back (urb.header);
    }

    Completion discard()
    {
        // Here the argument is itself the URB's address in the client, not a pointer to a value,
        // so it is read straight from arg.
        gulong address = 0;
        std::memcpy (&address, arg->data, std::min (sizeof (address), (size_t) arg->data_len));

        for (auto it = node.pendingIn.begin(); it != node.pendingIn.end(); ++it)
        {
            // Addresses are unique only within a process, so the client has to match as well.
            if (it->client != client || it->address != address)
                continue;

            auto* header = reinterpret_cast<usbdevfs_urb*> (it->header->data);
            // The cancelled URB keeps the bytes received so far and goes to the reapable queue:
            // the host still has to reap it and learns of the cancellation from its status.
            header->status = -ENOENT;
            header->actual_length = it->filled;
            impl.logTransfer (node, Transfer::Kind::bulkIn, it->endpoint, it->requested, filledBytes (*it), Transfer::Outcome::cancelled);
            releaseData (it->buffer);
            state().reapable.push_back (it->header);
            node.pendingIn.erase (it);
            return {};
        }

        // No pending IN URB has this address, for instance because it finished just before. It can
        // then still be reaped.
        return fail (EINVAL);
    }

    Completion reap()
    {
        auto& finished = state().reapable;

        // EAGAIN means nothing is ready yet. After an unplug the finished URBs are handed out
        // first, and ENODEV follows only once the queue is empty.
        if (finished.empty())
            return fail (node.detached ? ENODEV : EAGAIN);

        auto* header = finished.front();
        finished.pop_front();

        // The client's pointer variable is set to its own URB; umockdev writes
        // the URB and its buffer back when the request completes.
        auto* slot = umockdev_ioctl_data_resolve (arg, 0, sizeof (void*), nullptr);

        if (slot == nullptr)
        {
            // The header has already left the queue, so no one else would release it.
            g_object_unref (header);
            return fail (EFAULT);
        }

        // Both references may be dropped only after this call has linked the URB to the client's
        // pointer.
        umockdev_ioctl_data_set_ptr (slot, 0, header);
        g_object_unref (slot);
        g_object_unref (header);
        return {};
    }
};
}

// Makes the node answer ioctls on its device file. The signals carry the node's address, so the
// Node must not move or be destroyed while its handler can still call back. They are connected
// before attaching, so that no request arrives unheard. A failure to attach is only printed, not
// returned to the caller.
void Testbed::Impl::attachHandler (Node& node)
{
    node.handler = umockdev_ioctl_base_new();
    g_signal_connect (node.handler, "handle-ioctl", G_CALLBACK (&Impl::onIoctl), &node);
    g_signal_connect (node.handler, "client-vanished", G_CALLBACK (&Impl::onClientVanished), &node);

    GError* error = nullptr;

    if (! umockdev_testbed_attach_ioctl (testbed, node.devnode.c_str(), node.handler, &error))
    {
        std::fprintf (stderr, "virtual veko: cannot attach to %s: %s\n", node.devnode.c_str(), error->message);
        g_error_free (error);
    }
}

// Entry point for each ioctl on a node. The request is worked out under the mutex, while the sysfs
// write and the answer to the client come after it is released.
gboolean Testbed::Impl::onIoctl (UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data)
{
    auto& node = *static_cast<Node*> (data);
    auto& impl = node.device->bed;
    Completion completion;
    std::string sysPath;

    {
        std::lock_guard lock (impl.mutex);
        completion = UsbfsRequest (impl, node, client).handle();
        // Copied so that the unlocked part below does not read the node.
        sysPath = node.sysPath;
    }

    if (completion.setsConfiguration)
        umockdev_testbed_set_attribute (impl.testbed, sysPath.c_str(), "bConfigurationValue", completion.configurationAttribute.c_str());

    // The client's ioctl call returns only now, so whatever it must find done has to come before.
    // TRUE tells umockdev that the request was handled.
    umockdev_ioctl_client_complete (client, completion.result, completion.error);
    return TRUE;
}

void Testbed::Impl::onClientVanished (UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data)
{
    auto& node = *static_cast<Node*> (data);
    std::lock_guard lock (node.device->bed.mutex);

    // Closing the node releases the client's interfaces and drops its URBs.
    if (auto found = node.clients.find (client); found != node.clients.end())
    {
        for (auto* header : found->second.reapable)
            g_object_unref (header);

        node.clients.erase (found);
    }

    // A pending IN URB owns two references, to its header and its buffer, and both must go.
    // Nothing is logged for these URBs.
    std::erase_if (node.pendingIn, [client] (Urb& urb) {
        if (urb.client != client)
            return false;

        releaseData (urb.buffer);
        releaseData (urb.header);
        return true;
    });
}
}
