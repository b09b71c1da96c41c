/*
 * Runs a proxy auto-config script in JavaScriptCore and asks its FindProxyForURL which proxy a URL
 * should use. The constructor starts a detached thread that builds a context, loads the helpers
 * and then the script, and reports the outcome; only after a good load does that thread take
 * calls. FindProxy queues a call and sleeps until the thread answers or a time limit passes.
 * Callers and thread share a TWorker, whose mutex guards the queue, the flags and the answers, and
 * which shared ownership keeps alive after the TPacScript is gone. Calls into the script run with
 * the mutex released.
 */
#include "PacScript.h"

#include <JavaScriptCore/JavaScript.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

// The execution time limit of a context group: exported by JavaScriptCore's library but
// declared only in a header the package does not install.
extern "C" {
// Called by the engine when the limit is reached; returning true stops the running script.
typedef bool (*JSShouldTerminateCallback)(JSContextRef ctx, void* context);
// The limit is in seconds. Nothing checks this declaration against the library, so it must keep
// the exported function's exact signature.
JS_EXPORT void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef group, double limit,
                                                   JSShouldTerminateCallback callback,
                                                   void* context);
}

namespace quillon {

namespace {

// The helpers every auto-config script may call, on top of the native dnsResolve and
// myIpAddress. Dates and times are local unless the last argument is "GMT".
constexpr const char* kHelpers = R"js(
function alert() {}
function isPlainHostName(host) { return String(host).indexOf('.') < 0; }
function dnsDomainIs(host, domain) {
  host = String(host).toLowerCase(); domain = String(domain).toLowerCase();
  return host.length >= domain.length && host.substring(host.length - domain.length) === domain;
}
function localHostOrDomainIs(host, hostdom) {
  host = String(host).toLowerCase(); hostdom = String(hostdom).toLowerCase();
  return host === hostdom || (host.indexOf('.') < 0 && hostdom.indexOf(host + '.') === 0);
}
function isResolvable(host) { return dnsResolve(host) !== null; }
function __quillonIpv4(text) {
  var m = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(String(text));
  if (!m) return null;
  var n = 0;
  for (var i = 1; i <= 4; ++i) { var b = Number(m[i]); if (b > 255) return null; n = n * 256 + b; }
  return n;
}
function isInNet(host, pattern, mask) {
  var ip = __quillonIpv4(host);
  if (ip === null) { var r = dnsResolve(host); if (r === null) return false; ip = __quillonIpv4(r); }
  var p = __quillonIpv4(pattern), m = __quillonIpv4(mask);
  if (ip === null || p === null || m === null) return false;
  return ((ip & m) >>> 0) === ((p & m) >>> 0);
}
function dnsDomainLevels(host) { return String(host).split('.').length - 1; }
function shExpMatch(str, exp) {
  var re = String(exp).replace(/[.+^${}()|[\]\\\/]/g, '\\$&').replace(/\*/g, '.*').replace(/\?/g, '.');
  return new RegExp('^' + re + '$').test(String(str));
}
function __quillonArgs(args) {
  var list = Array.prototype.slice.call(args), gmt = false;
  if (list.length && String(list[list.length - 1]).toUpperCase() === 'GMT') { gmt = true; list.pop(); }
  return { list: list, now: new Date(), gmt: gmt };
}
function __quillonInRange(value, from, to) {
  return from <= to ? value >= from && value <= to : value >= from || value <= to;
}
function weekdayRange() {
  var a = __quillonArgs(arguments), days = ['SUN', 'MON', 'TUE', 'WED', 'THU', 'FRI', 'SAT'];
  var today = a.gmt ? a.now.getUTCDay() : a.now.getDay();
  var from = days.indexOf(String(a.list[0]).toUpperCase());
  if (from < 0) return false;
  if (a.list.length < 2) return today === from;
  var to = days.indexOf(String(a.list[1]).toUpperCase());
  return to >= 0 && __quillonInRange(today, from, to);
}
function dateRange() {
  var a = __quillonArgs(arguments), n = a.now;
  var months = ['JAN', 'FEB', 'MAR', 'APR', 'MAY', 'JUN', 'JUL', 'AUG', 'SEP', 'OCT', 'NOV', 'DEC'];
  var now = { d: a.gmt ? n.getUTCDate() : n.getDate(), m: a.gmt ? n.getUTCMonth() : n.getMonth(),
              y: a.gmt ? n.getUTCFullYear() : n.getFullYear() };
  var parts = a.list.map(function (v) {
    var month = months.indexOf(String(v).toUpperCase());
    if (month >= 0) return { kind: 'm', value: month };
    var num = Number(v);
    if (!isFinite(num)) return null;
    return num > 31 ? { kind: 'y', value: num } : { kind: 'd', value: num };
  });
  if (!parts.length || parts.some(function (p) { return p === null; })) return false;
  var half = parts.length === 1 ? parts : parts.slice(0, parts.length / 2);
  var other = parts.length === 1 ? parts : parts.slice(parts.length / 2);
  if (parts.length % 2 && parts.length !== 1) return false;
  var kinds = half.map(function (p) { return p.kind; }).join('');
  if (kinds !== other.map(function (p) { return p.kind; }).join('')) return false;
  var weight = { d: 1, m: 32, y: 32 * 12 };
  function key(list) {
    return list.reduce(function (sum, p) { return sum + p.value * weight[p.kind]; }, 0);
  }
  var current = key(half.map(function (p) { return { kind: p.kind, value: now[p.kind] }; }));
  var from = key(half), to = key(other);
  // Day and month ranges may wrap (NOV to FEB); ranges with a year do not.
  return kinds.indexOf('y') >= 0 ? current >= from && current <= to
                                 : __quillonInRange(current, from, to);
}
function timeRange() {
  var a = __quillonArgs(arguments), n = a.now, v = a.list.map(Number);
  if (v.some(function (x) { return !isFinite(x); })) return false;
  var now = (a.gmt ? n.getUTCHours() : n.getHours()) * 3600 +
            (a.gmt ? n.getUTCMinutes() : n.getMinutes()) * 60 +
            (a.gmt ? n.getUTCSeconds() : n.getSeconds());
  var from, to;
  if (v.length === 1) { from = v[0] * 3600; to = from + 3599; }
  else if (v.length === 2) { from = v[0] * 3600; to = v[1] * 3600 + 3599; }
  else if (v.length === 4) { from = v[0] * 3600 + v[1] * 60; to = v[2] * 3600 + v[3] * 60 + 59; }
  else if (v.length === 6) { from = v[0] * 3600 + v[1] * 60 + v[2]; to = v[3] * 3600 + v[4] * 60 + v[5]; }
  else return false;
  return __quillonInRange(now, from, to);
}
)js";

// Owns one reference to an engine string and gives it back on destruction. Copying is disabled
// because two owners would release the same reference twice.
class TJsString {
 public:
  // Reads up to the first NUL, which is why callers refuse texts that contain one.
  explicit TJsString(const char* text) : FRef(JSStringCreateWithUTF8CString(text)) {}
  ~TJsString() { JSStringRelease(FRef); }
  TJsString(const TJsString&) = delete;
  TJsString& operator=(const TJsString&) = delete;
  JSStringRef get() const { return FRef; }

 private:
  JSStringRef FRef;
};

// Converts a script value to UTF-8. A value that is not a string goes through the script's own
// conversion; if that throws, the result is empty.
std::string ToUtf8(JSContextRef ctx, JSValueRef value) {
  JSStringRef text = JSValueToStringCopy(ctx, value, nullptr);
  if (!text) return {};
  std::string out(JSStringGetMaximumUTF8CStringSize(text), '\0');
  const size_t written = JSStringGetUTF8CString(text, out.data(), out.size());
  JSStringRelease(text);
  // The count returned includes the terminating NUL: for "abc" it is 4, so the text is cut to 3
  // bytes. A count of 0 means nothing was written.
  out.resize(written > 0 ? written - 1 : 0);
  return out;
}

// The first IPv4 address of host, or an empty text.
std::string ResolveIpv4(const std::string& host) {
  addrinfo hints{};
  // Restricting the look-up to IPv4 is what makes the cast to sockaddr_in below valid.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // This look-up blocks for as long as the resolver takes, and the engine's time limit cannot
  // interrupt native code. FindProxy therefore has a time limit of its own.
  if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return {};
  char text[INET_ADDRSTRLEN] = {};
  const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  // The address points into the result list, so it must be turned into text before the list is
  // freed.
  inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
  freeaddrinfo(found);
  return text;
}

// The script's dnsResolve. A missing argument, a failed conversion and a failed look-up all give
// null, the value that isResolvable and isInNet test for.
JSValueRef DnsResolve(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc,
                      const JSValueRef argv[], JSValueRef*) {
  const std::string ip = argc > 0 ? ResolveIpv4(ToUtf8(ctx, argv[0])) : std::string();
  if (ip.empty()) return JSValueMakeNull(ctx);
  const TJsString text(ip.c_str());
  return JSValueMakeString(ctx, text.get());
}

// The address this machine reaches other networks from: the source address the kernel
// picks for a datagram socket "connected" to a documentation address (nothing is sent).
JSValueRef MyIpAddress(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[],
                       JSValueRef*) {
  // The loopback address stays the answer unless every step below succeeds, so the script gets an
  // address text even on a machine without a network.
  std::string ip = "127.0.0.1";
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(53);
    inet_pton(AF_INET, "192.0.2.1", &target.sin_addr);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    char text[INET_ADDRSTRLEN] = {};
    if (connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
        local.sin_addr.s_addr != 0 && inet_ntop(AF_INET, &local.sin_addr, text, sizeof text))
      ip = text;
    close(fd);
  }
  const TJsString text(ip.c_str());
  return JSValueMakeString(ctx, text.get());
}

}  // namespace

// The phrases have no subject, so they read as a sentence only after a name for the script. The
// switch has no default, which lets the compiler warn about a new enumerator; the last return
// serves values outside the enumeration.
const char* PacFailureText(TPacFailure failure) {
  switch (failure) {
    case TPacFailure::None:
      return "answered";
    case TPacFailure::Throws:
      return "threw an exception";
    case TPacFailure::TooLong:
      return "ran too long and was stopped";
    case TPacFailure::NoFunction:
      return "defines no FindProxyForURL";
    case TPacFailure::NotText:
      return "answered something other than a text";
    case TPacFailure::NoThread:
      return "could not be run: no thread for it";
  }
  return "failed";
}

// One script context in a context group of its own, so that the time limit applies to this context
// alone. The limit's callback holds the object's address, so an engine must stay where it was
// built.
struct TPacScript::TEngine {
  // Must be declared before Context: members are initialised in declaration order, and the context
  // is created inside this group.
  JSContextGroupRef Group = nullptr;
  JSGlobalContextRef Context = nullptr;
  // Set when the time limit stops the script. It tells a stopped script from one that threw, since
  // both reach the caller as an exception; it has to be cleared before each run.
  bool CutOff = false;

  static bool ShouldTerminate(JSContextRef, void* self) {
    static_cast<TEngine*>(self)->CutOff = true;
    return true;
  }

  explicit TEngine(std::chrono::milliseconds bound)
      : Group(JSContextGroupCreate()), Context(JSGlobalContextCreateInGroup(Group, nullptr)) {
    // Milliseconds become fractional seconds: a bound of 250 ms is passed as 0.25.
    JSContextGroupSetExecutionTimeLimit(Group, static_cast<double>(bound.count()) / 1000.0,
                                        &TEngine::ShouldTerminate, this);
    JSObjectRef global = JSContextGetGlobalObject(Context);
    const auto define = [&](const char* name, JSObjectCallAsFunctionCallback fn) {
      const TJsString jsName(name);
      JSObjectSetProperty(Context, global, jsName.get(),
                          JSObjectMakeFunctionWithCallback(Context, jsName.get(), fn),
                          kJSPropertyAttributeNone, nullptr);
    };
    // The native functions are in place before any script runs, because the helpers isResolvable
    // and isInNet call dnsResolve.
    define("dnsResolve", &DnsResolve);
    define("myIpAddress", &MyIpAddress);
  }
  ~TEngine() {
    // The context goes before the group it was created in, the reverse of construction.
    JSGlobalContextRelease(Context);
    JSContextGroupRelease(Group);
  }
  TEngine(const TEngine&) = delete;
  TEngine& operator=(const TEngine&) = delete;

  // None when the code ran to its end.
  TPacFailure Run(const std::string& source) {
    CutOff = false;
    const TJsString code(source.c_str());
    JSValueRef exception = nullptr;
    JSEvaluateScript(Context, code.get(), nullptr, nullptr, 1, &exception);
    // CutOff is tested before the exception; otherwise a script that ran too long would be
    // reported as one that threw.
    if (CutOff) return TPacFailure::TooLong;
    return exception ? TPacFailure::Throws : TPacFailure::None;
  }
};

// The context's thread and the calls waiting for it.
struct TPacScript::TWorker {
  // One question and its answer, owned jointly by the waiting caller and the thread. A caller that
  // gives up can therefore leave while the thread still writes to it.
  struct TCall {
    std::string Url;
    std::string Host;
    // Empty until the thread has finished the call; FindProxy waits for it to be filled. Read and
    // written under Mutex, whereas Url and Host are set before queueing and not changed
    // afterwards.
    std::optional<TAnswer> Answer;
  };
  std::mutex Mutex;
  // Serves both directions, new work for the thread and results for callers. Signals use
  // notify_all because waking a single waiter might pick one whose condition is not met.
  std::condition_variable Changed;
  std::deque<std::shared_ptr<TCall>> Calls;
  bool Stop = false;
  bool Broken = false;   // no more calls: the context could not be made again
  bool Overdue = false;  // the call running is past its time (a name look-up that hangs)
  // Empty while the first load is running; the constructor waits for it to be set. Later restarts
  // do not change it.
  std::optional<TPacFailure> Loaded;

  // Asks the script one question. Runs on the worker's thread without the mutex, since the script
  // may take its full time or block in a name look-up.
  static TAnswer Call(TEngine& engine, const TCall& call) {
    TAnswer answer;
    JSContextRef ctx = engine.Context;
    const TJsString name("FindProxyForURL");
    // The function is looked up anew for every call, so a script that replaces or removes it while
    // running is noticed here.
    JSObjectRef fn = JSValueToObject(
        ctx, JSObjectGetProperty(ctx, JSContextGetGlobalObject(ctx), name.get(), nullptr), nullptr);
    if (!fn || !JSObjectIsFunction(ctx, fn)) {
      answer.Failure = TPacFailure::NoFunction;
      return answer;
    }
    const TJsString jsUrl(call.Url.c_str());
    const TJsString jsHost(call.Host.c_str());
    const JSValueRef args[] = {JSValueMakeString(ctx, jsUrl.get()),
                               JSValueMakeString(ctx, jsHost.get())};
    engine.CutOff = false;
    JSValueRef exception = nullptr;
    JSValueRef result = JSObjectCallAsFunction(ctx, fn, nullptr, 2, args, &exception);
    // A stopped call also leaves an exception, so CutOff comes first. Only a real string is
    // converted: turning an object into text would run more script code after the call has ended.
    if (engine.CutOff)
      answer.Failure = TPacFailure::TooLong;
    else if (exception || !result)
      answer.Failure = TPacFailure::Throws;
    else if (!JSValueIsString(ctx, result))
      answer.Failure = TPacFailure::NotText;
    else
      answer.Text = ToUtf8(ctx, result);
    return answer;
  }

  // A fresh context with the helpers and the script's top level run; None when it is usable.
  static TPacFailure Start(std::unique_ptr<TEngine>& engine, const std::string& source,
                           std::chrono::milliseconds bound) {
    // The old context is destroyed before the new one is built, so the two never exist side by
    // side.
    engine.reset();
    engine = std::make_unique<TEngine>(bound);
    TPacFailure failure = engine->Run(kHelpers);
    // The script runs after the helpers, so its top level can already call them, and a function it
    // declares under a helper's name replaces that helper.
    if (failure == TPacFailure::None) failure = engine->Run(source);
    if (failure != TPacFailure::None) return failure;
    JSContextRef ctx = engine->Context;
    const TJsString name("FindProxyForURL");
    JSValueRef fn = JSObjectGetProperty(ctx, JSContextGetGlobalObject(ctx), name.get(), nullptr);
    if (!fn || !JSValueIsObject(ctx, fn) ||
        !JSObjectIsFunction(ctx, JSValueToObject(ctx, fn, nullptr)))
      return TPacFailure::NoFunction;
    return TPacFailure::None;
  }

  // The body of the worker's thread: loads the script, reports how that went, then answers calls
  // one at a time in the order they were queued.
  void Run(const std::string& source, std::chrono::milliseconds bound) {
    std::unique_ptr<TEngine> engine;
    const TPacFailure failure = Start(engine, source, bound);
    std::unique_lock lock(Mutex);
    Loaded = failure;
    Changed.notify_all();
    // No call can be waiting here, because FindProxy returns the load failure without queueing
    // anything.
    if (failure != TPacFailure::None) return;
    for (;;) {
      Changed.wait(lock, [&] { return Stop || !Calls.empty(); });
      // Stop is tested before the queue, so calls still waiting are not started.
      if (Stop) return;
      const std::shared_ptr<TCall> call = Calls.front();
      Calls.pop_front();
      // Released while the script runs, so that other callers can queue up or time out and the
      // destructor does not have to wait for the script.
      lock.unlock();
      TAnswer answer = Call(*engine, *call);
      // Code the engine has compiled meanwhile may no longer stop at the bound: after a call
      // was cut off the next one runs in a fresh context.
      std::optional<TPacFailure> restart;
      if (answer.Failure == TPacFailure::TooLong) restart = Start(engine, source, bound);
      lock.lock();
      // The answer is handed over only after any restart, so the caller of a stopped call also
      // waits for the new context to load.
      call->Answer = std::move(answer);
      // The thread is free again, so calls refused while this one was overdue are accepted from
      // now on.
      Overdue = false;
      Changed.notify_all();
      if (restart && *restart != TPacFailure::None) {
        // The script loaded once but not this time, so there is no usable context left. The flag
        // makes FindProxy refuse later calls, which no thread would answer.
        Broken = true;
        return;
      }
    }
  }
};

TPacScript::TPacScript(const std::string& source, std::chrono::milliseconds bound)
    : FWorker(std::make_shared<TWorker>()), FBound(bound) {
  // A script with a NUL would be cut short by the C string it passes through.
  if (source.find('\0') != std::string::npos) {
    // No thread is started in this case; FindProxy sees the failure and returns it without
    // queueing.
    FFailure = TPacFailure::Throws;
    return;
  }
  try {
    // The thread gets its own share of the worker and its own copy of the source, because it is
    // detached and may outlive this object.
    std::thread([worker = FWorker, source, bound] { worker->Run(source, bound); }).detach();
  } catch (const std::system_error&) {
    FFailure = TPacFailure::NoThread;
    return;
  }
  std::unique_lock lock(FWorker->Mutex);
  // Blocks until the script's top level has run, so FFailure is settled before the first FindProxy
  // and can be read there without the mutex.
  FWorker->Changed.wait(lock, [&] { return FWorker->Loaded.has_value(); });
  FFailure = *FWorker->Loaded;
}

TPacScript::~TPacScript() {
  // The thread ends on its own once its call is over; nothing waits for it here.
  const std::lock_guard lock(FWorker->Mutex);
  // Set under the mutex so that the thread cannot miss it between testing its condition and going
  // to sleep.
  FWorker->Stop = true;
  FWorker->Changed.notify_all();
}

// Queues one question and blocks the calling thread until it is answered or given up. A script
// that failed to load gives its load failure to every call.
TPacScript::TAnswer TPacScript::FindProxy(const std::string& url, const std::string& host) {
  TAnswer answer;
  answer.Failure = FFailure;
  if (FFailure != TPacFailure::None) return answer;
  // Both texts reach the engine as C strings, so one with a NUL is refused instead of being asked
  // about in shortened form.
  if (url.find('\0') != std::string::npos || host.find('\0') != std::string::npos) {
    answer.Failure = TPacFailure::Throws;
    return answer;
  }
  auto call = std::make_shared<TWorker::TCall>();
  call->Url = url;
  call->Host = host;
  std::unique_lock lock(FWorker->Mutex);
  // While a call is overdue the others do not queue up behind it.
  if (FWorker->Broken || FWorker->Overdue) {
    // Also the answer once Broken is set, as that state follows from a call that was cut off.
    answer.Failure = TPacFailure::TooLong;
    return answer;
  }
  FWorker->Calls.push_back(call);
  FWorker->Changed.notify_all();
  // The engine cuts script code off at the bound. A call held far longer (a name look-up
  // that does not end) is answered as too long; until it ends, so are the calls after it.
  const auto limit = FBound * (2 + FWorker->Calls.size()) + std::chrono::seconds(10);
  // The wait returns the condition's final value, so an answer that arrives just as the limit
  // passes is still used. The limit counts this call as queued: with a bound of 1 s and one other
  // call waiting, it is 1 s × (2 + 2) + 10 s = 14 s.
  if (!FWorker->Changed.wait_for(lock, limit, [&] { return call->Answer.has_value(); })) {
    const auto queued = std::find(FWorker->Calls.begin(), FWorker->Calls.end(), call);
    // Still in the queue means the thread never took the call, so removing it is enough. Otherwise
    // the thread is working on it, and Overdue turns new calls away until it finishes.
    if (queued != FWorker->Calls.end())
      FWorker->Calls.erase(queued);
    else
      FWorker->Overdue = true;
    answer.Failure = TPacFailure::TooLong;
    return answer;
  }
  return *call->Answer;
}

}  // namespace quillon
