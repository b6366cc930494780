// Prints how fast response_from_json reads a 4 MiB heads reply and a 4 MiB hosts reply.
// Figures only; nothing is judged. Run: build/tests/response_bench [heads|hosts]
#include <time.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "protocol/wire/response.h"

namespace {

// In bytes. Both body builders stop before passing this limit, so a reply comes out slightly
// shorter than 4 MiB.
constexpr std::size_t kBodySize = 4 * 1024 * 1024;

std::string heads_body() {
  std::string body = R"({"op":"heads","heads":[)";
  const std::string digest(64, 'a');
  const std::string ed_sig(128, 'b');
  // 6618 hex digits stand for 3309 bytes, the length of an ML-DSA-65 signature.
  const std::string ml_sig(6618, 'C');
  for (std::uint64_t seq = 0;; ++seq) {
    std::string head = R"({"first_seq":0,"seq":)" + std::to_string(seq) +
                       R"(,"timestamp_ms":1700000000000,"head":")" + digest +
                       R"(","merkle_root":")" + digest + R"(","ed25519_sig":")" + ed_sig +
                       R"(","ml_dsa_65_sig":")" + ml_sig + R"("})";
    // The 3 spare bytes are the separating comma and the closing "]}", so the finished body cannot
    // exceed kBodySize.
    if (body.size() + head.size() + 3 > kBodySize) break;
    if (seq > 0) body += ",";
    body += head;
  }
  return body + "]}";
}

std::string hosts_body() {
  std::string body = R"({"op":"hosts","hosts":[)";
  for (std::uint64_t i = 0;; ++i) {
    std::string n = std::to_string(i);
    // The last literal needs the delimiter J because "(WSL)" is followed by a quote, and that pair
    // would end a plain raw string.
    std::string host = R"({"id":")" + std::string(64, 'd') + R"(","fingerprint":"ab12-cd34-ef56-7890","address":"192.168.1.)" +
                       n + R"(:7444","hostname":"workstation-)" + n +
                       R"(","os":"Windows 11 Pro","connected":true,"last_seen_ms":1700000000000,"hwid":"HW-)" + n +
                       R"J(","mac":"AA-BB-CC-DD-EE-FF","nics":[{"name":"Ethernet","mac":"3c:22:fb:01:02:03","virtual":false},{"name":"vEthernet (WSL)","mac":"00:15:5d:01:02:09","virtual":true}],"contained":false,"approved":true,"conflict":null})J";
    if (body.size() + host.size() + 3 > kBodySize) break;
    if (i > 0) body += ",";
    body += host;
  }
  return body + "]}";
}

// CPU time of this thread, so that other work on a shared machine counts less.
double thread_seconds() {
  // The clock's absolute value has no use by itself; measure() subtracts two readings.
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Reads the same body again and again until two seconds of wall time have passed, with at least
// one read. A failed parse prints its error and ends this measurement without a figure.
void measure(const char* name, const std::string& body) {
  using Clock = std::chrono::steady_clock;
  int rounds = 0;
  std::size_t items = 0;
  auto start = Clock::now();
  double cpu_start = thread_seconds();
  double seconds = 0;
  do {
    protocol::Result<protocol::Response> r = protocol::response_from_json(body);
    if (!r.ok()) {
      std::printf("%s: failed: %s\n", name, r.error().c_str());
      return;
    }
    // Assigned, not added up, so the count printed is the records of one reply.
    if (auto* heads = std::get_if<protocol::HeadsReply>(&r->kind)) items = heads->heads.size();
    if (auto* hosts = std::get_if<protocol::HostsReply>(&r->kind)) items = hosts->hosts.size();
    ++rounds;
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
  } while (seconds < 2.0);
  double cpu = thread_seconds() - cpu_start;
  // MB is 10^6 bytes here, so one body of nearly 4 MiB counts as about 4.19 MB.
  double mb = static_cast<double>(body.size()) * rounds / 1e6;
  std::printf("%-6s reply: %zu bytes, %zu records, %d reads: %.1f MB/s of CPU time (%.2f ms per reply), "
              "%.1f MB/s of wall time\n",
              name, body.size(), items, rounds, mb / cpu, cpu * 1000 / rounds, mb / seconds);
}

}  // namespace

int main(int argc, char** argv) {
  // Any other word matches neither test below, so nothing is measured and the exit status is still
  // 0.
  std::string only = argc > 1 ? argv[1] : "";  // "heads" or "hosts" to run one
  if (only.empty() || only == "heads") measure("heads", heads_body());
  if (only.empty() || only == "hosts") measure("hosts", hosts_body());
  return 0;
}
