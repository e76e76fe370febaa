#include "audio/net/io_loop.h"

#include <algorithm>
#include <cassert>

namespace velora::audio {

namespace {

// The longest single sleep of the loop: each of its waits ends on its own event (a
// socket, curl's timers, a transfer's deadline, wake()) long before.
constexpr std::chrono::milliseconds kIdleBound{60 * 60 * 1000};

}  // namespace

IoLoop::IoLoop() : m_multi(net::makeMulti()) {
    if (m_multi) {
        // Every transfer on a connection of its own: a replacement for a stalled stream
        // must not queue behind it on one multiplexed connection to the same server.
        curl_multi_setopt(m_multi.get(), CURLMOPT_PIPELINING, long{CURLPIPE_NOTHING});
        m_thread = std::thread([this] { run(); });
    }
}

IoLoop::~IoLoop() {
    {
        std::lock_guard lock(m_mutex);
        assert(m_members.empty() && m_adds.empty() && "a transfer outlives its loop");
        m_quit = true;
    }
    wake();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool IoLoop::add(Transfer& transfer) {
    VELORA_ASSERT_NOT_ROLE(m_role);
    if (!m_multi) {
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        m_adds.push_back(&transfer);
    }
    wake();
    return true;
}

void IoLoop::remove(Transfer& transfer) {
    VELORA_ASSERT_NOT_ROLE(m_role);  // the loop would wait for itself
    std::unique_lock lock(m_mutex);
    if (const auto it = std::find(m_adds.begin(), m_adds.end(), &transfer); it != m_adds.end()) {
        m_adds.erase(it);  // never seen by the loop
        return;
    }
    if (!isMember(&transfer)) {
        return;
    }
    m_removals.push_back(&transfer);
    wake();
    m_left.wait(lock, [&] { return !isMember(&transfer); });
}

void IoLoop::wake() {
    if (m_multi) {
        curl_multi_wakeup(m_multi.get());
    }
}

bool IoLoop::isMember(const Transfer* transfer) const {
    return std::any_of(m_members.begin(), m_members.end(),
                       [&](const Member& m) { return m.transfer == transfer; });
}

void IoLoop::drop(Transfer* transfer) {
    const auto it = std::find_if(m_members.begin(), m_members.end(),
                                 [&](const Member& m) { return m.transfer == transfer; });
    if (it != m_members.end()) {
        if (it->inMulti) {
            curl_multi_remove_handle(m_multi.get(), transfer->easy());
        }
        m_members.erase(it);
    }
    // A removal asked for while it left on its own must not hit a later transfer that
    // happens to be made at the same address.
    m_removals.erase(std::remove(m_removals.begin(), m_removals.end(), transfer), m_removals.end());
}

void IoLoop::admit() {
    std::vector<Transfer*> refused;
    {
        std::lock_guard lock(m_mutex);
        while (!m_removals.empty()) {
            drop(m_removals.back());
        }
        for (Transfer* transfer : m_adds) {
            const bool added = curl_multi_add_handle(m_multi.get(), transfer->easy()) == CURLM_OK;
            m_members.push_back(Member{transfer, added});
            if (!added) {
                refused.push_back(transfer);
            }
        }
        m_adds.clear();
    }
    m_left.notify_all();
    for (Transfer* transfer : refused) {
        transfer->finished(CURLE_FAILED_INIT);
    }
}

IoLoop::Clock::time_point IoLoop::tendAll() {
    auto next = Clock::time_point::max();
    std::vector<Transfer*> leaving;
    const auto now = Clock::now();
    // By index: tend() may let curl call back, and nothing but this thread changes the
    // members.
    for (std::size_t i = 0; i < m_members.size(); ++i) {
        Transfer* transfer = m_members[i].transfer;
        if (const auto due = transfer->tend(now)) {
            next = std::min(next, *due);
        } else {
            leaving.push_back(transfer);
        }
    }
    if (!leaving.empty()) {
        {
            std::lock_guard lock(m_mutex);
            for (Transfer* transfer : leaving) {
                drop(transfer);
            }
        }
        m_left.notify_all();
    }
    return next;
}

void IoLoop::run() {
    m_role.claim("velora-io");
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_quit) {
                return;
            }
        }
        admit();
        int running = 0;
        curl_multi_perform(m_multi.get(), &running);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(m_multi.get(), &queued)) {
            if (msg->msg != CURLMSG_DONE) {
                continue;
            }
            // The message does not outlive the handle's removal: read it first.
            CURL* easy = msg->easy_handle;
            const CURLcode code = msg->data.result;
            for (Member& member : m_members) {
                if (member.inMulti && member.transfer->easy() == easy) {
                    curl_multi_remove_handle(m_multi.get(), easy);
                    member.inMulti = false;
                    member.transfer->finished(code);
                    break;
                }
            }
        }
        const auto next = tendAll();
        // Woken by the network, curl's own timers (connecting, redirects, a resumed
        // transfer), wake(), or the earliest deadline a transfer asked for.
        const auto left = next == Clock::time_point::max()
                              ? kIdleBound
                              : std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
        curl_multi_poll(
            m_multi.get(), nullptr, 0,
            static_cast<int>(std::clamp<long long>(left.count(), 0, kIdleBound.count())), nullptr);
    }
}

}  // namespace velora::audio
