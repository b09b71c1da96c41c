#pragma once
// A real node exporter (Debian's prometheus-node-exporter) on 127.0.0.1 with its textfile
// collector only, and reading what it serves.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quillon::test {

// Starts the exporter reading folder's *.prom files and waits until it answers; its pid, or -1
// when it is not installed (QUILLON_NODE_EXPORTER). *port is the port it listens on.
pid_t StartNodeExporter(const std::filesystem::path& folder, int* port);

// GET /metrics of the exporter; "" when it does not answer.
std::string Scrape(int port);

// The value of the first sample of name whose labels include every one of labels
// ("kind=\"JSGETPAYMONEY\"" and the like); "<missing>" when there is none.
std::string Sample(const std::string& text, const std::string& name,
                   const std::vector<std::string>& labels = {});

}  // namespace quillon::test
