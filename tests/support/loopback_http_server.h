#pragma once
// A small HTTP server on 127.0.0.1 for tests of the HTTP clients. Handlers are
// cpp-httplib's; the server runs on its own thread until destroyed.

#include <httplib.h>

#include <string>
#include <thread>

namespace morvex::testing {

class LoopbackHttpServer {
 public:
  LoopbackHttpServer() = default;
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;  // owns a listening thread
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;
  ~LoopbackHttpServer() { stop(); }

  httplib::Server& server() { return server_; }

  // Binds a free port and starts serving; returns the base address.
  std::string start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
    return base_url();
  }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void stop() {
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace morvex::testing
