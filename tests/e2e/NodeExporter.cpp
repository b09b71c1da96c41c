/*
 * Starts an exporter as a child process and reads its metrics over a plain socket.
 * StartNodeExporter polls with Scrape until a body arrives; Sample then picks single values out of
 * that text. The caller receives the pid and has to end the child itself.
 */
#include "NodeExporter.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>

#include "LoopbackHttpServer.h"
#include "MainLoop.h"

namespace quillon::test {

// Asking with HTTP/1.0 makes the server close the connection after its answer, so reading to the
// end of the stream yields the whole body.
std::string Scrape(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    const std::string request =
        "GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\nAccept: text/plain\r\n\r\n";
    if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      char buffer[65536];
      for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
    }
  }
  close(fd);
  const auto body = answer.find("\r\n\r\n");
  return answer.rfind("HTTP/1.", 0) == 0 && answer.find(" 200 ") != std::string::npos &&
                 body != std::string::npos
             ? answer.substr(body + 4)
             : std::string();
}

// With no labels, "up 1" gives "1"; with the label a="x", the line hits{a="x",b="y"} 3 gives "3".
// The space or brace required after the name keeps "hits" from matching "hits_total".
std::string Sample(const std::string& text, const std::string& name,
                   const std::vector<std::string>& labels) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(name + " ", 0) == 0 && labels.empty()) return line.substr(name.size() + 1);
    if (line.rfind(name + "{", 0) != 0) continue;
    const auto close = line.find("} ");
    if (close == std::string::npos) continue;
    bool match = true;
    for (const auto& l : labels) match &= line.substr(0, close).find(l) != std::string::npos;
    if (match) return line.substr(close + 2);
  }
  return "<missing>";
}

// Returns -1 before *port is written when the exporter cannot be executed.
pid_t StartNodeExporter(const std::filesystem::path& folder, int* port) {
  const std::string exporter = QUILLON_NODE_EXPORTER;
  if (access(exporter.c_str(), X_OK) != 0) return -1;
  *port = UnusedLoopbackPort();
  const std::string listen = "--web.listen-address=127.0.0.1:" + std::to_string(*port);
  const std::string textfiles = "--collector.textfile.directory=" + folder.string();
  const pid_t pid = fork();
  if (pid == 0) {
    execl(exporter.c_str(), exporter.c_str(), listen.c_str(), "--collector.disable-defaults",
          "--collector.textfile", textfiles.c_str(), static_cast<char*>(nullptr));
    // _exit leaves out the exit handlers and buffered output that the child copied from the test
    // process.
    _exit(127);
  }
  // A failed expectation does not stop the function, so the caller still gets the pid to clean up.
  EXPECT_TRUE(RunUntil([port] { return !Scrape(*port).empty(); }))
      << "the node exporter does not answer on 127.0.0.1:" << *port;
  return pid;
}

}  // namespace quillon::test
