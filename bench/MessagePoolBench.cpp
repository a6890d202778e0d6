// The memory a text message costs while the message pool holds it, against plain records of the
// same fields, in the same run. Every allocation of the program goes through the counting
// operators below, which add up the bytes the allocator really hands out (usable size), so the
// figures include the allocator's rounding.
//
// The counters are bytes per message; the time is that of making and entering them.
//   bench_message_pool --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "sdk/Model/NBChatObjects.h"
#include "sdk/Model/NBMessageBodies.h"
#include "sdk/Model/NBMessagePool.h"

namespace {

std::atomic<int64_t> liveBytes{0};

void* counted(void* block) {
    if (!block) throw std::bad_alloc();
    liveBytes += int64_t(malloc_usable_size(block));
    return block;
}

void release(void* block) {
    if (!block) return;
    liveBytes -= int64_t(malloc_usable_size(block));
    std::free(block);
}

}  // namespace

void* operator new(size_t size) { return counted(std::malloc(size)); }
void* operator new[](size_t size) { return counted(std::malloc(size)); }
void* operator new(size_t size, std::align_val_t align) {
    return counted(std::aligned_alloc(size_t(align), (size + size_t(align) - 1) / size_t(align) * size_t(align)));
}
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, size_t) noexcept { release(block); }
void operator delete[](void* block, size_t) noexcept { release(block); }
void operator delete(void* block, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { release(block); }

namespace {

constexpr int kMessages = 100000;

std::string idOf(int i) { return std::to_string(1700000000000 + i); }
std::string textOf(int i) { return "message number " + std::to_string(i) + " of a long conversation"; }

// A received text message as the store reads it back.
std::shared_ptr<NBMessage> textMessage(int i) {
    auto body = NBTextMessageBody::initWithChatObject(NBChatText::initWithText(textOf(i)));
    auto message = NBMessage::initMessageWithID(idOf(i), "peer", "me", {body});
    message->setConversationChatter("peer");
    message->setTimestamp(1700000000000 + i);
    message->setDeliveryState(NBMessageDeliveryStateDelivered);
    message->setIsRead(true);
    return message;
}

// The same fields as plain values.
struct PlainMessage {
    std::string messageId, from, to, conversationChatter, groupSenderName, text;
    int64_t timestamp = 0;
    int32_t deliveryState = 0;
    bool requireEncryption = false, isEncryptedOnServer = false, isRead = false, isReadAcked = false,
         isDeliveredAcked = false, isGroup = false, isOfflineMessage = false, isAnonymous = false;
};

void BM_PoolHeldTextMessage(benchmark::State& state) {
    int64_t bytes = 0;
    for (auto _ : state) {
        NBMessagePool::clearPool();
        int64_t before = liveBytes;
        for (int i = 0; i < kMessages; ++i) NBMessagePool::addMessageToPool(textMessage(i));
        bytes = liveBytes - before;
        state.PauseTiming();
        NBMessagePool::clearPool();
        state.ResumeTiming();
    }
    state.counters["bytes_per_message"] = double(bytes) / kMessages;
}

void BM_PlainHeldTextMessage(benchmark::State& state) {
    int64_t bytes = 0;
    for (auto _ : state) {
        int64_t before = liveBytes;
        std::vector<PlainMessage> held;
        held.reserve(kMessages);
        for (int i = 0; i < kMessages; ++i)
            held.push_back({idOf(i), "peer", "me", "peer", "", textOf(i), 1700000000000 + i, 2, false, false, true});
        bytes = liveBytes - before;
        benchmark::DoNotOptimize(held.data());
        state.PauseTiming();
        held.clear();
        held.shrink_to_fit();
        state.ResumeTiming();
    }
    state.counters["bytes_per_message"] = double(bytes) / kMessages;
}

}  // namespace

BENCHMARK(BM_PoolHeldTextMessage)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainHeldTextMessage)->Unit(benchmark::kMillisecond)->Iterations(3);
