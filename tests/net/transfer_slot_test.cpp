#include "net/transfer_slot.h"

#include <gtest/gtest.h>

#include <future>

namespace brindlecast {
namespace {

TEST(HostKey, NamesTheHostInLowerCaseAndItsPort) {
    struct Case {
        const char* address;
        const char* key;
    };
    const Case cases[] = {
        {"http://127.0.0.1:18080/api/open/file/get?keyList=a", "127.0.0.1:18080"},
        {"https://127.0.0.1:18443/files/doc.pdf", "127.0.0.1:18443"},
        {"http://Library.Example.ORG/cases?id=1", "library.example.org:80"},
        {"https://preview.example.org/x", "preview.example.org:443"},
        {"HTTPS://PREVIEW.example.org:8443/x", "preview.example.org:8443"},
        {"http://[::1]:8080/x", "[::1]:8080"},
        {"http://user:secret@host.example/x", "host.example:80"},
        {"", ""},
        {"not an address", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(host_key(c.address), c.key);
    }
}

TEST(SlotForTransfer, TakesASlotOfTheAddressesHostAndWaitsForOne) {
    NetSettings net;
    // No count: nothing to take, nothing limited.
    const auto free = slot_for_transfer(net, "http://h.example/x");
    ASSERT_TRUE(free.has_value());
    EXPECT_FALSE(free->held());

    HostSlots slots(1);
    net.host_slots = &slots;
    std::optional<HostSlot> first = slot_for_transfer(net, "http://H.example/a");
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->held());
    EXPECT_EQ(slots.in_use("h.example:80"), 1);
    // The same host on another port is another server.
    EXPECT_TRUE(slot_for_transfer(net, "http://h.example:8080/b")->held());

    // A second transfer to the host waits until the first gives its slot back.
    std::promise<void> asking;
    auto second = std::async(std::launch::async, [&] {
        asking.set_value();
        return slot_for_transfer(net, "http://h.example/c")->held();
    });
    asking.get_future().wait();
    first.reset();
    EXPECT_TRUE(second.get());

    // Once stopped, no slot and no wait.
    std::stop_source stop;
    net.stop = stop.get_token();
    stop.request_stop();
    EXPECT_FALSE(slot_for_transfer(net, "http://h.example/d").has_value());
    EXPECT_EQ(slots.in_use("h.example:80"), 0);
}

}  // namespace
}  // namespace brindlecast
