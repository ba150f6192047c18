// Asynchronous request records: ids shared by every kind, the progress map of
// a transfer, posted buffers freed after their event, and answers below 60
// that perform nothing but still lose their map.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/ds_services.h"
#include "io/async_requests.h"
#include "core/buffer.h"
#include "io/ds_value_access.h"
#include "run_harness.h"

namespace {

double Key(int32_t map, const char* key, std::string* text = nullptr) {
  RValue k = RValue_MakeUndefined();
  RValue_InitString(&k, key);
  DsMapEntry* e = DsMap_Get(map) ? DsMap_Get(map)->Find(&k) : nullptr;
  RValue_Release(&k);
  if (!e) return -99;
  if (text && e->value.Kind() == KIND_STRING) *text = e->value.str->text;
  return e->value.val;
}

// No request pending and no buffer or map left before a test, nor after it.
class AsyncRequests : public ::testing::Test {
 protected:
  void SetUp() override { harness::ResetRun(); }
  void TearDown() override { harness::ResetRun(); }
};

std::vector<int32_t> g_Numbers;
void Record(int32_t number) { g_Numbers.push_back(number); }

TEST_F(AsyncRequests, IdsAreSharedAndTheProgressMapDescribesTheTransfer) {
  HTTP_REQ_CONTEXT* posted = AsyncEvent_PostMap(DsMap_Create(), 63);
  HTTP_REQ_CONTEXT* transfer = new HTTP_REQ_CONTEXT("http://host/file", 16, nullptr, nullptr, nullptr, false);
  EXPECT_EQ(transfer->id, posted->id + 1);
  EXPECT_EQ(g_AsyncRequests, transfer);  // requests go to the head, posts to the tail
  EXPECT_EQ(transfer->data[15], 0xFF);
  transfer->received = 12;
  int32_t map = -1;
  EXPECT_EQ(HTTP_BuildProgressMap(transfer, nullptr, &map), 62);
  std::string url;
  EXPECT_EQ(Key(map, "id"), transfer->id);
  EXPECT_EQ(Key(map, "status"), 1);
  EXPECT_EQ(Key(map, "contentLength"), -1);
  EXPECT_EQ(Key(map, "sizeDownloaded"), 12);
  Key(map, "url", &url);
  EXPECT_EQ(url, "http://host/file");
  DsMap_Destroy(map);
  transfer->state = REQ_STATE_DONE;  // no process callback: deleted without an event
  g_Numbers.clear();
  AsyncRequests_Deliver(Record);
  EXPECT_EQ(g_Numbers, std::vector<int32_t>{63});
  EXPECT_EQ(g_AsyncRequests, nullptr);
}

TEST_F(AsyncRequests, PostedBuffersGoAfterTheEventAndLowNumbersPerformNothing) {
  static int32_t buffer;
  buffer = Buffer_Create(4, BUFFER_FIXED, 1);
  AsyncEvent_PostMapWithBuffer(DsMap_Create(), buffer, 73);
  static int32_t lowMap = -1;
  HTTP_REQ_CONTEXT* low = new HTTP_REQ_CONTEXT(nullptr, 0,
                                               [](HTTP_REQ_CONTEXT*, void*, int32_t* map) {
                                                 *map = lowMap = DsMap_Create();
                                                 return 59;
                                               },
                                               nullptr, nullptr, true);
  low->state = REQ_STATE_DONE;
  g_Numbers.clear();
  AsyncRequests_Deliver([](int32_t n) {
    Record(n);
    EXPECT_NE(Buffer_Get(buffer), nullptr);  // still there while the event runs
  });
  EXPECT_EQ(g_Numbers, std::vector<int32_t>{73});
  EXPECT_EQ(Buffer_Get(buffer), nullptr);
  EXPECT_EQ(DsMap_Get(lowMap), nullptr);
  EXPECT_EQ(g_AsyncLoadMap, -1);
}

}  // namespace
