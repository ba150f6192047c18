// A whole headless run against the Python HTTP test server on 127.0.0.1: an
// object written with the HTTP and image-loaded events (by name in the
// package source) asks for a text with http_get and adds a sprite from a
// PNG URL in its create event; its events print what async_load carries and
// end the game once both have arrived. Pillow makes the image.
#include "headless_process.h"
#include "local_server.h"
#include "python_oracle.h"

namespace fs = std::filesystem;

namespace {

using headless::Lines;
using headless::RunResult;

// tile.png, 12 x 7.
const char kMakeTile[] = R"(
import sys
from PIL import Image
folder = open(sys.argv[1]).read().strip()
Image.new('RGBA', (12, 7), (200, 30, 60, 255)).save(folder + '/tile.png')
)";

// Prints "TAG value-of-key" for each key: show_debug_message(TAG + string(async_load[key])).
std::string ShowKey(const std::string& tag, const std::string& key) {
  return "    push.s \"" + tag + " \"\n    conv.s.v\n    push.s \"" + key + "\"\n    conv.s.v\n"
         "    push.b.v async_load\n    call.i ds_map_find_value, 2\n    call.i string, 1\n"
         "    add.v.v\n    call.i show_debug_message, 1\n    popz.v\n";
}

// Counts an arrival and ends the game at the second.
const char kCountAndEnd[] = R"(    push.v global.arrived
    push.i.e 1
    conv.i.v
    add.v.v
    pop.v.v global.arrived
    push.v global.arrived
    push.i.e 2
    conv.i.v
    set.v.v eq
    bf more
    call.i game_end, 0
    popz.v
more:
    exit.i
)";

class HttpRunTest : public headless::HeadlessProcessTest {};

TEST_F(HttpRunTest, AnObjectsHttpAndImageEventsReceiveTheirAnswers) {
  local_server::HttpServer server;
  ASSERT_TRUE(server.Start());
  oracle::RunPythonText(kMakeTile, root_.string());
  const std::string text = server.Base() + "/text";
  const std::string image = server.Base() + "/file?name=" + (root_ / "tile.png").string();
  std::string source = "format 15\ngeneral\n  name \"HttpRun\"\n  rooms 0\nend\n";
  source += "code client_create\n    push.i.e 0\n    conv.i.v\n    pop.v.v global.arrived\n";
  source += "    push.s \"" + text + "\"\n    conv.s.v\n    call.i http_get, 1\n    popz.v\n";
  source += "    push.i.e 0\n    conv.i.v\n    push.i.e 0\n    conv.i.v\n    push.i.e 0\n    conv.i.v\n"
            "    push.i.e 0\n    conv.i.v\n    push.i.e 1\n    conv.i.v\n    push.s \"" + image +
            "\"\n    conv.s.v\n    call.i sprite_add, 6\n    pop.v.v global.sprite\n    exit.i\nend\n";
  // The progress events of the short answer carry status 1: only the last one counts.
  source += "code client_http\n    push.s \"http_status\"\n    conv.s.v\n    push.b.v async_load\n"
            "    call.i ds_map_exists, 2\n    push.i.e 0\n    conv.i.v\n    set.v.v ne\n    bf progress\n" +
            ShowKey("http", "result") + ShowKey("http", "status") + ShowKey("http", "http_status") +
            kCountAndEnd + "progress:\n    exit.i\nend\n";
  source += "code client_image\n" + ShowKey("image", "status") +
            "    push.s \"image width \"\n    conv.s.v\n    push.v global.sprite\n    call.i sprite_get_width, 1\n"
            "    call.i string, 1\n    add.v.v\n    call.i show_debug_message, 1\n    popz.v\n" +
            kCountAndEnd + "end\n";
  source += "object obj_client\n  event create 0 client_create\n  event other http client_http\n"
            "  event other image_loaded client_image\nend\n";
  source += "room rm_first speed=60\n  instance 0 0 obj_client\nend\n";
  const RunResult r = RunPackage(BuildPackage(source));
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  std::vector<std::string> lines = Lines(r.output);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"http 0", "http 200", "http hello world", "image 0", "image width 12"}))
      << r.output << r.stderrText;
}

}  // namespace
