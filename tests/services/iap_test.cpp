// The in-app purchase layer: this platform's store answers "unavailable",
// and a store that answers drives the tables through its events, with the
// purchase record checked against Python's json.
#include <cmath>
#include <map>

#include "data/ds_tables.h"
#include "service_fixture.h"

namespace {

using IapTest = ServiceTest;

// The maps delivered with the purchase event, as key -> text or number.
struct Seen {
  // Values carry a type tag, "s:" for text and "n:" for numbers, so a text "0" and the number 0
  // compare as different.
  std::map<std::string, std::string> keys;
};
// It outlives a single test, so a test that counts deliveries clears it first.
std::vector<Seen> g_seen;

// Whole numbers below 1e15 are printed in full, because %g keeps six digits and would turn 1234567
// into 1.23457e+06. So -2 gives "n:-2" and 0.99 gives "n:0.99". A string value without text gives
// "s:".
std::string ValueText(const RValue& v) {
  if (v.Kind() == KIND_STRING) return std::string("s:") + (v.str && v.str->text ? v.str->text : "");
  char buf[64];
  if (v.val == std::floor(v.val) && std::fabs(v.val) < 1e15) std::snprintf(buf, sizeof buf, "n:%.0f", v.val);
  else std::snprintf(buf, sizeof buf, "n:%g", v.val);
  return buf;
}

// An index with no live map gives the same empty result as an empty map. The copy is sorted by
// key, so comparisons don't depend on the order in which the map is walked.
std::map<std::string, std::string> MapContents(int32_t index) {
  std::map<std::string, std::string> out;
  CDS_Map* m = g_DsMaps.Get(index);
  if (m == nullptr) return out;
  for (DsMapEntry* e = m->FindFirst(); e != nullptr; e = m->After(e)) {
    out[RValue_GetStringPointer(&e->key)] = ValueText(e->value);
  }
  return out;
}

// Copies the event's map while the callback runs, so the checks made afterwards don't need that
// map to exist still.
void Record() { g_seen.push_back({MapContents(IAP_DataIndex())}); }

TEST_F(IapTest, ThisPlatformAnswersUnavailableOnce) {
  g_seen.clear();
  EXPECT_EQ(CallReal("iap_status"), -2);
  CallReal("iap_activate", {Str("{}")});
  // The store's answer is only queued at this point; the status becomes -1 once the events are
  // delivered below.
  EXPECT_EQ(CallReal("iap_status"), 0);
  // A second activation in the same frame waits for the store.
  TakeOutput();
  CallReal("iap_activate", {Str("{}")});
  EXPECT_NE(TakeOutput().find("BILLING: Request deferred, store isn't available right now\n"), std::string::npos);
  IAP_DeliverEvents(Record);
  // Two activations but one event: the deferred call adds none of its own, and it is still counted
  // as deferred after the delivery.
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].keys, (std::map<std::string, std::string>{{"type", "n:0"}, {"status", "n:-1"}}));
  EXPECT_EQ(CallReal("iap_status"), -1);
  EXPECT_EQ(IAP_DeferredCount(), 1);
  // Purchases while unavailable still reserve their slot.
  const double list = CallReal("ds_list_create");
  const double product = CallReal("ds_map_create");
  CallReal("ds_map_add", {Num(product), Str("id"), Str("gold")});
  CallReal("ds_map_add", {Num(product), Str("price"), Num(0.99)});
  CallReal("ds_list_add", {Num(list), Num(product)});
  // Activation also takes a list whose entries are map indices, one map per product, in place of
  // JSON text.
  CallReal("iap_activate", {Num(list)});
  IAP_DeliverEvents(Record);
  TakeOutput();
  // The 0 is the index of the reserved purchase, which the details call below uses to look it up.
  EXPECT_EQ(CallReal("iap_acquire", {Str("gold"), Str("payload")}), 0);
  EXPECT_NE(TakeOutput().find("BILLING: Request ignored; Store is not available\n"), std::string::npos);
  const double details = CallReal("ds_map_create");
  EXPECT_EQ(CallReal("iap_purchase_details", {Num(0), Num(details)}), 1);
  const auto purchase = MapContents((int32_t)details);
  EXPECT_EQ(purchase.at("product"), "s:gold");
  EXPECT_EQ(purchase.at("status"), "n:-2");
  EXPECT_EQ(CallReal("iap_product_details", {Str("gold"), Num(details)}), 1);
  // The price went in as the number 0.99 and comes back as text.
  EXPECT_EQ(MapContents((int32_t)details).at("price"), "s:0.99");
  // An id that was never activated as a product gets no slot, hence -1.
  EXPECT_EQ(CallReal("iap_acquire", {Str("silver"), Str("")}), -1);
}

// A store that is there: activation answers 0, a purchase answers with the
// JSON a store sends, and the purchase record the game reads back holds what
// Python's json wrote.
TEST_F(IapTest, AnsweringStoreFillsThePurchaseTable) {
  g_seen.clear();
  // Static, so that the purchase lambda can read it without a capture.
  static std::string purchaseJson;
  purchaseJson = Python(R"(
import json
print(json.dumps({"ORDERID": "GPA.1234", "productId": "gold", "purchaseToken": "tok", "developerPayload": "pay",
                  "purchaseState": 0, "purchaseTime": 1700000000123.9, "response": 0, "purchaseIndex": 0,
                  "receipt": None, "other": 5}))
)");
  // Starting from the store that does nothing leaves the members not replaced below with its
  // behaviour.
  IapStore store = IAP_NoStore();
  store.activate = [] { IAP_PostStatus(0); };
  store.purchase = [](const char*, const char*, int32_t) { IAP_PostPurchase(purchaseJson.c_str()); };
  store.consume = [](const char*) { IAP_PostConsume(R"({"productId":"gold","token":"tok","consumed":"TRUE"})"); };
  IAP_SetStore(store);

  // Here the products are a JSON object keyed by product id.
  CallReal("iap_activate", {Str(R"({"gold":{"title":"Gold","price":"1.00"}})")});
  IAP_DeliverEvents(Record);
  EXPECT_EQ(CallReal("iap_status"), 1);
  EXPECT_EQ(CallReal("iap_acquire", {Str("gold"), Str("pay")}), 0);
  // The status stays 2 while the purchase's answer waits to be delivered.
  EXPECT_EQ(CallReal("iap_status"), 2);
  IAP_DeliverEvents(Record);
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[1].keys, (std::map<std::string, std::string>{{"type", "n:2"}, {"index", "n:0"}, {"response", "n:0"}}));
  const double m = CallReal("ds_map_create");
  // A purchase can be looked up by its order id as well as by its index.
  ASSERT_EQ(CallReal("iap_purchase_details", {Str("GPA.1234"), Num(m)}), 1);
  // The expected time is cut to a whole number and capped at the largest 32-bit signed value:
  // 1700000000123.9 is above 2^31, so 2147483647 is expected.
  const std::string expected = Python(R"(
import json, sys, math
p = json.loads(open(sys.argv[1]).read())
print(p['productId'], p['ORDERID'], p['developerPayload'], p['purchaseToken'], p['purchaseState'],
      math.trunc(p['purchaseTime']) if abs(p['purchaseTime']) < 2**31 else (2**31 - 1))
)",
                                      purchaseJson);
  const auto got = MapContents((int32_t)m);
  char time[32];
  std::snprintf(time, sizeof time, "%s", got.at("time").substr(2).c_str());
  // substr(2) drops the type tag, and the fields are joined in the order the Python script prints
  // them.
  EXPECT_EQ(got.at("product").substr(2) + " " + got.at("order").substr(2) + " " + got.at("payload").substr(2) + " " +
                got.at("token").substr(2) + " " + got.at("status").substr(2) + " " + time,
            expected);
  // A JSON null leaves the receipt as empty text.
  EXPECT_EQ(got.at("receipt"), "s:");
  EXPECT_EQ(CallReal("iap_is_purchased", {Str("gold")}), 1);

  // Consuming it invalidates the purchase with that product and token.
  EXPECT_EQ(CallReal("iap_consume", {Str("gold")}), 0);
  IAP_DeliverEvents(Record);
  ASSERT_EQ(g_seen.size(), 3u);
  // The store's text "TRUE" reaches the game as the number 1.
  EXPECT_EQ(g_seen[2].keys,
            (std::map<std::string, std::string>{{"type", "n:3"}, {"product", "s:gold"}, {"consumed", "n:1"}}));
  EXPECT_EQ(CallReal("iap_is_purchased", {Str("gold")}), 0);
  // The purchase's slot is set to null, so code that walks the table must expect null entries.
  EXPECT_EQ(IAP_Purchases()[0], nullptr);
}

TEST_F(IapTest, RecordsConvertFromTheGamesMapsAndTheStoresJson) {
  struct PriceCase {
    double price;
    const char* text;
  };
  // Numeric prices become text with two decimals: 5 gives "5.00" and 1234.567 rounds to "1234.57".
  for (const PriceCase& c : {PriceCase{0.99, "0.99"}, PriceCase{5, "5.00"}, PriceCase{1234.567, "1234.57"}}) {
    const double map = CallReal("ds_map_create");
    CallReal("ds_map_add", {Num(map), Str("price"), Num(c.price)});
    // The number under "type" must not end up in the record; the text under "itemType" does.
    CallReal("ds_map_add", {Num(map), Str("type"), Num(3)});
    CallReal("ds_map_add", {Num(map), Str("itemType"), Str("consumable")});
    CIAPProduct p;
    p.FromMap((int32_t)map);
    EXPECT_EQ(p.price.text, c.text);
    EXPECT_EQ(p.type.text, "consumable");
  }
  // Only string members count, whatever the case of their names.
  CIAPProduct fromJson;
  // The upper-case PRODUCTID is matched, while the price, being a number, is left as not present.
  IAP_PostProductDetails(R"({"PRODUCTID":"a","price":1.5,"title":"T"})");
  // Malformed text adds no product, so the table holds one entry after the delivery.
  IAP_PostProductDetails("{not json");
  IAP_DeliverEvents(nullptr);
  ASSERT_EQ(IAP_Products().size(), 1u);
  EXPECT_EQ(IAP_Products()[0]->id.text, "a");
  EXPECT_FALSE(IAP_Products()[0]->price.present);
  EXPECT_EQ(IAP_Products()[0]->verified, 1);
  // A fresh purchase's map.
  const double m = CallReal("ds_map_create");
  // Each key is written even when its field is empty, and status starts at -2, the value the
  // ignored purchase showed in the first test.
  CIAPPurchase().ToMap((int32_t)m);
  EXPECT_EQ(MapContents((int32_t)m), (std::map<std::string, std::string>{{"product", "s:"}, {"order", "s:"},
                                                                         {"receipt", "s:"}, {"payload", "s:"},
                                                                         {"token", "s:"}, {"status", "n:-2"},
                                                                         {"time", "n:0"}, {"response", "n:0"}}));
}

}  // namespace
