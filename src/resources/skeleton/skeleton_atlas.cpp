// The atlas text: pages, each a name line and its properties, then its
// regions, each a name line and its properties; a blank line ends a page.
#include <cerrno>
#include <cstdlib>

#include "resources/skeleton/skeleton_data.h"

namespace skeleton {
namespace {

// Pixel values past this are refused: no page is this large.
constexpr long kMaxPixels = 1 << 24;

// Carriage returns are stripped too, so text with Windows line endings reads the same. The end
// index stops at the start index, so a string of blanks alone gives an empty string.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) b++;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) e--;
  return s.substr(b, e - b);
}

// The comma-separated values after "key:".
std::vector<std::string> Values(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    // The piece is stored before the loop tests for the end, so the result is never empty: ""
    // gives one empty string and "4, 5" gives "4" and "5". The region keys in Atlas_Read rely on
    // this when they read v[0] unchecked.
    out.push_back(Trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

bool ToInt(const std::string& s, int32_t* out) {
  // strtol on an empty string stops at the terminator at once, which the end test below would
  // accept as 0.
  if (s.empty()) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old value would look
  // like a failure.
  errno = 0;
  const long v = std::strtol(s.c_str(), &end, 10);
  // The whole string must be consumed, so "12px" is refused. The limit also keeps the cast to 32
  // bits exact.
  if (errno != 0 || *end != '\0' || v < -kMaxPixels || v > kMaxPixels) return false;
  *out = (int32_t)v;
  return true;
}

// Holds where the message goes and the current line number. Fail returns false so that a caller
// can report and leave in one statement; a null error pointer just drops the message.
struct Reader {
  std::string* error;
  int line = 0;
  bool Fail(const std::string& why) {
    if (error) *error = "atlas line " + std::to_string(line) + ": " + why;
    return false;
  }
  // `count` whole numbers into out.
  bool Ints(const std::string& key, const std::vector<std::string>& v, size_t count, int32_t* out) {
    // Too few values is an error; extra ones are ignored.
    if (v.size() < count) return Fail("'" + key + "' needs " + std::to_string(count) + " values");
    for (size_t i = 0; i < count; i++)
      if (!ToInt(v[i], &out[i])) return Fail("'" + key + "' value '" + v[i] + "' is not a whole number in range");
    return true;
  }
};

}  // namespace

// A linear search: with duplicate names the first one read wins. The pointer refers into this
// atlas's own list, so it must not be kept across another Atlas_Read into the same atlas.
const AtlasRegion* Atlas::FindRegion(const std::string& name) const {
  for (const AtlasRegion& r : regions)
    if (r.name == name) return &r;
  return nullptr;
}

// Width and height are those of the upright image, so a rotated region covers height by width on
// the page. With x 10, width 30, height 20 and a page 100 wide, u2 is 0.4 upright and 0.3 rotated.
// The page size must not be zero.
void Region_SetUVs(AtlasRegion& r, int32_t pw, int32_t ph) {
  const float fw = (float)pw, fh = (float)ph;
  r.u = (float)r.x / fw;
  r.v = (float)r.y / fh;
  r.u2 = (float)(r.x + (r.rotate ? r.height : r.width)) / fw;
  r.v2 = (float)(r.y + (r.rotate ? r.width : r.height)) / fh;
}

// Reads line by line as a small state machine, then checks every region against its page once all
// sizes are known. On failure `out` keeps whatever was read so far, so callers must go by the
// return value. The folder is put directly before the page name, so it has to bring its own
// separator.
bool Atlas_Read(const char* text, size_t length, const std::string& folder, const PageLoader& loader, Atlas* out,
                std::string* error) {
  Reader rd{error};
  out->pages.clear();
  out->regions.clear();
  if (text == nullptr && length > 0) return rd.Fail("no text");
  const std::string all(text ? text : "", length);
  // ToInt works on C strings, where a zero byte would hide whatever follows it.
  if (all.find('\0') != std::string::npos) return rd.Fail("the text holds a zero byte");

  enum { NoPage, PageHeader, InRegion } state = NoPage;
  // Size lines, kept apart so the page loader's size takes precedence.
  std::vector<std::pair<int32_t, int32_t>> sizeLines;
  bool origSeen = false;
  // Runs once per page, when its header ends at a blank line, a first region name or the end of
  // the text. If the loader leaves either dimension unset, both come from the size line.
  auto endHeader = [&]() {
    AtlasPage& page = out->pages.back();
    if (loader) loader(page, folder + page.name);
    if (page.width <= 0 || page.height <= 0) {
      page.width = sizeLines.back().first;
      page.height = sizeLines.back().second;
    }
  };
  // The original size defaults to the packed size. This waits until the region ends because its
  // size line may come after its other properties.
  auto finishRegion = [&]() {
    AtlasRegion& r = out->regions.back();
    if (!origSeen) r.originalWidth = r.width, r.originalHeight = r.height;
  };
  size_t pos = 0;
  while (pos <= all.size()) {
    size_t nl = all.find('\n', pos);
    if (nl == std::string::npos) nl = all.size();
    const std::string line = Trim(all.substr(pos, nl - pos));
    pos = nl + 1;
    rd.line++;
    if (line.empty()) {
      if (state == PageHeader) endHeader();
      if (state == InRegion) finishRegion();
      state = NoPage;
      if (nl == all.size()) break;
      continue;
    }
    const size_t colon = line.find(':');
    if (state == NoPage) {
      if (colon != std::string::npos) return rd.Fail("a page must start with its image name, not '" + line + "'");
      out->pages.push_back(AtlasPage{line});
      // One entry per page, so back() belongs to the page being read.
      sizeLines.push_back({0, 0});
      state = PageHeader;
    } else if (colon == std::string::npos) {
      if (state == PageHeader) endHeader();
      if (state == InRegion) finishRegion();
      AtlasRegion r;
      r.name = line;
      r.page = (int32_t)out->pages.size() - 1;
      out->regions.push_back(r);
      origSeen = false;
      state = InRegion;
    } else {
      const std::string key = Trim(line.substr(0, colon));
      const std::vector<std::string> v = Values(line.substr(colon + 1));
      int32_t n[4] = {};
      if (state == PageHeader) {
        if (key == "size") {
          if (!rd.Ints(key, v, 2, n)) return false;
          if (n[0] < 0 || n[1] < 0) return rd.Fail("a page size cannot be negative");
          sizeLines.back() = {n[0], n[1]};
        }
        // "pma: true": the page's colours are premultiplied, which changes
        // the blend factors and the vertex colours its attachments draw with.
        if (key == "pma") out->pages.back().pma = !v.empty() && v[0] == "true";
        // format, filter and repeat are hints this runtime does not use.
        continue;
      }
      AtlasRegion& r = out->regions.back();
      if (key == "rotate") {
        if (v[0] == "true" || v[0] == "90") r.rotate = true;
        else if (v[0] == "false" || v[0] == "0") r.rotate = false;
        else return rd.Fail("region '" + r.name + "': rotation '" + v[0] + "' is not supported (0 or 90 only)");
      } else if (key == "xy") {
        if (!rd.Ints(key, v, 2, n)) return false;
        r.x = n[0], r.y = n[1];
      } else if (key == "size") {
        if (!rd.Ints(key, v, 2, n)) return false;
        r.width = n[0], r.height = n[1];
      } else if (key == "bounds") {
        if (!rd.Ints(key, v, 4, n)) return false;
        r.x = n[0], r.y = n[1], r.width = n[2], r.height = n[3];
      } else if (key == "orig") {
        if (!rd.Ints(key, v, 2, n)) return false;
        r.originalWidth = n[0], r.originalHeight = n[1];
        origSeen = true;
      } else if (key == "offset") {
        if (!rd.Ints(key, v, 2, n)) return false;
        r.offsetX = n[0], r.offsetY = n[1];
      } else if (key == "offsets") {
        if (!rd.Ints(key, v, 4, n)) return false;
        r.offsetX = n[0], r.offsetY = n[1], r.originalWidth = n[2], r.originalHeight = n[3];
        origSeen = true;
      } else if (key == "index") {
        if (!rd.Ints(key, v, 1, n)) return false;
        r.index = n[0];
      }
      // split, pad and unknown keys are not used.
    }
  }
  if (state == PageHeader) endHeader();
  if (state == InRegion) finishRegion();
  // Runs after the whole text is read, so the line number in these messages is that of the last
  // line.
  for (AtlasRegion& r : out->regions) {
    const AtlasPage& page = out->pages[(size_t)r.page];
    if (page.width <= 0 || page.height <= 0)
      return rd.Fail("page '" + page.name + "' has no size (no image and no size line)");
    const int32_t w = r.rotate ? r.height : r.width, h = r.rotate ? r.width : r.height;
    // Touching the edge is allowed: on a page 256 wide, x 200 with width 56 fits and 57 does not.
    // ToInt's limit keeps the sums far from overflow.
    if (r.x < 0 || r.y < 0 || w < 0 || h < 0 || r.x + w > page.width || r.y + h > page.height)
      return rd.Fail("region '" + r.name + "' lies outside its page '" + page.name + "'");
    // Also catches a region with no size and no original size, since the default is then zero.
    if (r.originalWidth <= 0 || r.originalHeight <= 0)
      return rd.Fail("region '" + r.name + "' has an empty original size");
    Region_SetUVs(r, page.width, page.height);
  }
  return true;
}

}  // namespace skeleton
