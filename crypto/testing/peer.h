// Test-time helpers: run an independent implementation (python3 with its
// cryptography package, the openssl command) and compare with ours. Only the
// toolkit's tests include this.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace tk_test {

typedef std::vector<unsigned char> Bytes;

inline std::string Hex(const unsigned char* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}
inline std::string Hex(const Bytes& b) { return Hex(b.data(), b.size()); }

inline Bytes Unhex(const std::string& s) {
  Bytes out;
  for (size_t i = 0; i + 1 < s.size(); i += 2) out.push_back((unsigned char)std::stoi(s.substr(i, 2), nullptr, 16));
  return out;
}

inline Bytes RandomBytes(std::mt19937& rng, size_t n) {
  Bytes b(n);
  for (auto& c : b) c = (unsigned char)rng();
  return b;
}

// A scratch file removed when the helper goes out of scope.
struct TempFile {
  std::string path;
  TempFile() {
    const char* dir = std::getenv("TMPDIR");
    std::string name = std::string(dir && *dir ? dir : P_tmpdir) + "/tkpeerXXXXXX";
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back(0);
    int fd = mkstemp(buf.data());
    if (fd >= 0) close(fd);
    path = buf.data();
  }
  ~TempFile() { std::remove(path.c_str()); }
  void Write(const Bytes& data) const {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    if (!data.empty()) std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
  Bytes Read() const {
    Bytes out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    unsigned char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
  }
};

// Runs a shell command (bounded by `timeout`) with `input` on its standard
// input; answers its standard output, and its exit status through `status`.
inline Bytes Run(const std::string& command, const Bytes& input, int* status = nullptr) {
  TempFile in;
  in.Write(input);
  std::string cmd = "timeout 120 " + command + " < " + in.path + " 2>/dev/null";
  Bytes out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    if (status) *status = -1;
    return out;
  }
  unsigned char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
  int rc = pclose(p);
  if (status) *status = rc;
  return out;
}

inline std::string RunText(const std::string& command, const std::string& input, int* status = nullptr) {
  Bytes out = Run(command, Bytes(input.begin(), input.end()), status);
  return std::string(out.begin(), out.end());
}

// A python3 script fed `input`; the system interpreter, which carries the
// Debian packages (Cryptodome among them).
inline std::string Python(const std::string& script, const std::string& input, int* status = nullptr) {
  TempFile file;
  file.Write(Bytes(script.begin(), script.end()));
  return RunText("/usr/bin/python3 " + file.path, input, status);
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace tk_test
