// Servers a test runs on the loopback address (127.0.0.1 only): a child
// process (Python, nc, openssl) with pipes to its standard input and output,
// killed and reaped when the test is done; and the HTTP server script that
// the HTTP tests talk to. Every wait is bounded in time.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace local_server {

// A port of 127.0.0.1 that nothing listens on just now.
inline int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = -1;
  if (::bind(fd, (sockaddr*)&address, sizeof address) == 0 && ::getsockname(fd, (sockaddr*)&address, &length) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

// Whether something accepts connections on 127.0.0.1:port within the time.
inline bool WaitForPort(int port, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons((uint16_t)port);
    const bool up = ::connect(fd, (sockaddr*)&address, sizeof address) == 0;
    ::close(fd);
    if (up) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { Stop(); }

  // Starts argv[0] (looked up on the path) with its standard output on a
  // pipe, or into outputFile when one is given.
  bool Start(const std::vector<std::string>& argv, const std::string& outputFile = "") {
    int in[2], out[2];
    if (::pipe(in) != 0) return false;
    if (::pipe(out) != 0) return false;
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      if (outputFile.empty()) {
        ::dup2(out[1], 1);
      } else {
        const int file = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(file, 1);
      }
      ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
    return true;
  }

  // One line of its output without the line break; "" when none came in time.
  std::string ReadLine(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
      const size_t newline = pending_.find('\n');
      if (newline != std::string::npos) {
        std::string line = pending_.substr(0, newline);
        pending_.erase(0, newline + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "";
      pollfd p{output_, POLLIN, 0};
      if (::poll(&p, 1, (int)left.count()) <= 0) return "";
      char buffer[256];
      const ssize_t n = ::read(output_, buffer, sizeof buffer);
      if (n <= 0) return "";
      pending_.append(buffer, (size_t)n);
    }
  }

  void Send(const std::string& text) {
    if (input_ >= 0) (void)!::write(input_, text.data(), text.size());
  }

  // Closes its standard input (a child that reads it to the end then goes on).
  void CloseInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }

  // Waits up to the time for it to end by itself; true when it did.
  bool WaitForExit(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pid_ <= 0;
  }

  void Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    CloseInput();
    if (output_ >= 0) ::close(output_);
    output_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string pending_;
};

// The HTTP test server: Python's http.server on 127.0.0.1 with a port of
// its choosing, printed as its first line. Paths:
//   /text                 "hello world"
//   /bytes?n=N            N bytes, byte i = (i * 7) % 251 + 1 (never 0)
//   /nolength?n=N         the same without a Content-Length, ended by closing
//   /chunked?n=N&size=S   the same in chunks of S bytes
//   /slow?n=N&parts=P&delay=D  N pattern bytes in P parts, D seconds apart
//   /redirect?hops=H&to=T H redirects (302), then T (/text when not given)
//   /headers              two Set-Cookie lines ("a=1", "b=2") and a value holding ": "
//   /missing              404 with the body "not here"
//   /short?claim=C&send=S a Content-Length of C, S bytes sent, then the close
//   /echo                 JSON of the method, the header lines and the body
//   /hold/K               answers "held K" once "release K" reaches its input
//   /late/K?n=N           the status and headers of N pattern bytes at once,
//                         the body once "release K" reaches its input
//   /file?name=F          the bytes of the file F, as image/png
inline const char* kHttpServerScript = R"PY(
import http.server, json, socket, sys, threading, time, urllib.parse
events = {}
lock = threading.Lock()
def event(k):
    with lock:
        return events.setdefault(k, threading.Event())
def pattern(n):
    return bytes((i * 7) % 251 + 1 for i in range(n))
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *args):
        pass
    def send(self, code, data, headers=()):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    def handle_any(self):
        url = urllib.parse.urlparse(self.path)
        q = {k: v[0] for k, v in urllib.parse.parse_qs(url.query).items()}
        p = url.path
        n = int(q.get('n', '0'))
        length = int(self.headers.get('Content-Length') or 0)
        body = self.rfile.read(length) if length else b''
        if p == '/text':
            return self.send(200, b'hello world')
        if p == '/bytes':
            return self.send(200, pattern(n))
        if p == '/nolength':
            self.close_connection = True
            self.send_response(200)
            self.send_header('Connection', 'close')
            self.end_headers()
            self.wfile.write(pattern(n))
            return
        if p == '/chunked':
            size = int(q.get('size', '1000'))
            self.send_response(200)
            self.send_header('Transfer-Encoding', 'chunked')
            self.end_headers()
            data = pattern(n)
            for i in range(0, n, size):
                piece = data[i:i + size]
                self.wfile.write(b'%x\r\n' % len(piece) + piece + b'\r\n')
            self.wfile.write(b'0\r\n\r\n')
            return
        if p == '/slow':
            parts = int(q.get('parts', '4'))
            delay = float(q.get('delay', '0.2'))
            data = pattern(n)
            self.send_response(200)
            self.send_header('Content-Length', str(n))
            self.end_headers()
            step = (n + parts - 1) // parts
            for i in range(0, n, step):
                self.wfile.write(data[i:i + step])
                self.wfile.flush()
                time.sleep(delay)
            return
        if p == '/redirect':
            hops = int(q.get('hops', '1'))
            to = q.get('to', '/text')
            target = to if hops <= 1 else '/redirect?' + urllib.parse.urlencode({'hops': hops - 1, 'to': to})
            return self.send(302, b'', [('Location', target)])
        if p == '/headers':
            return self.send(200, b'h', [('Set-Cookie', 'a=1'), ('Set-Cookie', 'b=2'), ('X-Note', 'x: y')])
        if p == '/missing':
            return self.send(404, b'not here')
        if p == '/short':
            self.close_connection = True
            self.send_response(200)
            self.send_header('Content-Length', q['claim'])
            self.end_headers()
            self.wfile.write(pattern(int(q['send'])))
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if p == '/echo':
            reply = {'method': self.command, 'path': self.path,
                     'headers': [[k, v] for k, v in self.headers.items()],
                     'body': body.decode('latin-1')}
            return self.send(200, json.dumps(reply).encode())
        if p.startswith('/hold/'):
            k = p[6:]
            event(k).wait(30)
            return self.send(200, ('held ' + k).encode())
        if p.startswith('/late/'):
            self.send_response(200)
            self.send_header('Content-Length', str(n))
            self.end_headers()
            self.wfile.flush()
            event(p[6:]).wait(30)
            self.wfile.write(pattern(n))
            return
        if p == '/file':
            with open(q['name'], 'rb') as f:
                return self.send(200, f.read(), [('Content-Type', 'image/png')])
        return self.send(404, b'unknown')
    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = handle_any
    def do_HEAD(self):
        self.send_response(200)
        self.send_header('Content-Length', '5')
        self.end_headers()
class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 64
server = Server(('127.0.0.1', 0), Handler)
print(server.server_address[1], flush=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
for line in sys.stdin:
    words = line.split()
    if len(words) == 2 and words[0] == 'release':
        event(words[1]).set()
time.sleep(3600)
)PY";

// The HTTP test server, started; Base() is "http://127.0.0.1:PORT".
class HttpServer {
 public:
  bool Start() {
    // The system's Python starts at once; a python3 found first on the path
    // may be a version manager's script in front of it.
    const char* python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    if (!child_.Start({python, "-c", kHttpServerScript})) return false;
    const std::string line = child_.ReadLine(10000);
    port_ = line.empty() ? -1 : std::atoi(line.c_str());
    return port_ > 0;
  }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int Port() const { return port_; }
  void Release(const std::string& key) { child_.Send("release " + key + "\n"); }

 private:
  ChildProcess child_;
  int port_ = -1;
};

}  // namespace local_server
