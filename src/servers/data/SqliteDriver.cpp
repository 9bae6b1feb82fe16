#include "servers/data/SqliteDriver.h"

#include <dlfcn.h>

#include <charconv>
#include <cstdint>

#include "automation/Convert.h"

namespace pm::data {
namespace {

bool plainInteger(std::string_view t, int64_t& v) {
  size_t i = !t.empty() && t[0] == '-';
  if (t.size() == i || t.size() - i > 18 || (t[i] == '0' && t.size() - i > 1)) return false;
  for (v = 0; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + (t[i] - '0');
  }
  if (t[0] == '-') v = -v;
  return true;
}

bool plainDecimal(std::string_view t, double& d) {
  size_t i = !t.empty() && t[0] == '-';
  auto digits = [&] {
    size_t from = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i > from;
  };
  if (!digits()) return false;
  if (i < t.size() && t[i] == '.' && (++i, !digits())) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    if (++i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return false;
  }
  auto r = std::from_chars(t.data(), t.data() + t.size(), d);
  return i == t.size() && r.ec == std::errc{} && r.ptr == t.data() + t.size();
}

}  // namespace

bool putPlainNumber(LinesOut& out, std::string_view text, Kind kind) {
  char buf[40];
  if (kind == Kind::Double) {
    double d;
    if (!plainDecimal(text, d)) return false;
    out.put(std::string_view(buf, static_cast<size_t>(DoubleToChars(d, buf) - buf)));
    return true;
  }
  int64_t i;
  if (!plainInteger(text, i)) return false;
  if (kind == Kind::Int32) i = static_cast<int32_t>(i);
  if (kind == Kind::Int16) i = static_cast<int16_t>(i);
  out.put(std::string_view(buf, static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, i).ptr - buf)));
  return true;
}

void skipSqliteStatistics() {
  static const bool made = [] {
    void* lib = ::dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!lib) return false;
    constexpr int kConfigMemStatus = 9;  // SQLITE_CONFIG_MEMSTATUS
    auto config = reinterpret_cast<int (*)(int, ...)>(::dlsym(lib, "sqlite3_config"));
    bool ok = config && config(kConfigMemStatus, 0) == 0;
    ::dlclose(lib);
    return ok;
  }();
  static_cast<void>(made);
}

}  // namespace pm::data
