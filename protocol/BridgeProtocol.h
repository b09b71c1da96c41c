#pragma once
// What the page extension (bridge/, inside every web process) and the program (UI process)
// agree on. Header only and without dependencies, so both sides can include it.
//
// Transport: WebKit user messages (WebKitUserMessage), and for the bridge commands a private
// channel per page (see "Channel" below). GVariant type strings are given for every parameter
// block; a receiver treats NULL parameters or parameters of another type as
// "no parameters" and never trusts them further than that.
//
// Texts are UTF-8. Page texts travel as byte arrays ("ay", no terminating NUL) because a
// GVariant string cannot hold U+0000 and a page may pass one; the receiver must take the
// array's length, not strlen. Unpaired UTF-16 surrogates from page script arrive as U+FFFD.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillon::bridge {

// Raised when either side changes a format below. The program passes its value in the
// initialization user data; an extension of another version refuses to register.
inline constexpr std::uint32_t kProtocolVersion = 3;

// ---------------------------------------------------------------------------------------
// Initialization user data (webkit_web_context_set_web_extensions_initialization_user_data)
// Type "a{sv}". Keys:
//   kKeyProtocolVersion  "u"   must equal kProtocolVersion.
//   kKeyAllowedOrigins   "as"  origins whose frames may send bridge messages, each serialized
//                              exactly as page script's self.origin shows it: lower-case
//                              scheme and host, port only when not the scheme's default, no
//                              path or trailing slash ("http://127.0.0.1:8080",
//                              "https://example.com"). webkit_security_origin_to_string()
//                              gives this form. An empty list installs the extension but
//                              lets no frame send anything.
//   kKeyCustomHeader     "(ss)" optional: the custom header (name, value) every page of the
//                              process adds from its first request on, until the program
//                              sends a page kMsgSetCustomHeader. Missing: no header.
// Missing keys or wrong types make the extension refuse to register (see kMsgError).
// ---------------------------------------------------------------------------------------
inline constexpr const char* kUserDataType = "a{sv}";
inline constexpr const char* kKeyProtocolVersion = "protocol-version";
inline constexpr const char* kKeyAllowedOrigins = "allowed-origins";
inline constexpr const char* kKeyCustomHeader = "custom-header";

// ---------------------------------------------------------------------------------------
// Page script side
// ---------------------------------------------------------------------------------------
inline constexpr const char* kExtensionName = "myextension";
inline constexpr const char* kFunctionName = "delphicallback";

// ---------------------------------------------------------------------------------------
// Bridge messages: web page -> program, one per accepted page call, in call order: as packets
// of the page's channel (see "Channel" below) once it is open, otherwise as user messages to
// the view (webkit_web_page_send_message_to_view), received by the view's
// "user-message-received" signal.
// Sent only for calls made in a frame whose current document's origin (self.origin, read where
// page script cannot change it; opaque origins never match) is in kKeyAllowedOrigins, through
// the function installed in that very document, in any frame of the page (main frame or
// iframe). Whether the caller was the main frame is not carried: the program should act only
// while the view's main frame shows an allowed origin.
//
// Parameters: always type kBridgeParamsType "aay", the argument list:
//   no entry for 2001, 2004, 2006;
//   exactly one entry for 2002, 2003, 2005: the page's sjson text as UTF-8 bytes (may
//   contain NUL bytes). A non-string sjson (missing, number, object, ...) gives an empty
//   entry; the page's own conversion code is never run.
// Read index 0 as: g_variant_n_children(p) > 0, then g_variant_get_child_value(p, 0) and
// g_variant_get_fixed_array(child, &len, 1).
// As a user message it expects a reply of the same name without parameters, sent once the
// program is done with it (acted on, refused or dropped); the page keeps at most
// kMaxUnansweredCalls unanswered and holds later calls, in order, until answers come. The
// program drops such messages of a view beyond its own bound (which is larger), so a page
// that does not wait loses calls instead of growing the program's memory.
// A call whose message would exceed kChannelMaxMessageBytes is not sent on either path: the
// extension logs it once per page and sends kMsgTooLong instead.
// ---------------------------------------------------------------------------------------
inline constexpr const char* kBridgeParamsType = "aay";

inline constexpr const char* kMsgLoginPageLoad = "JSLOGINPAGELOAD";        // 2001, empty
inline constexpr const char* kMsgLoginButtonClick = "JSLOGINBUTTONCLICK";  // 2002, text
inline constexpr const char* kMsgGetPayMoney = "JSGETPAYMONEY";            // 2003, text
inline constexpr const char* kMsgPayButtonClick = "JSPAYBUTTONCLICK";      // 2004, empty
inline constexpr const char* kMsgSaveUserPw = "JSSAVEUSERPW";              // 2005, text
inline constexpr const char* kMsgCancelPay = "JSCANCELPAY";                // 2006, empty

inline constexpr unsigned kMaxUnansweredCalls = 32;

struct TCommand {
  int cmdid;
  const char* Message;
  bool CarriesText;
};

inline constexpr TCommand kCommands[] = {
    {2001, kMsgLoginPageLoad, false}, {2002, kMsgLoginButtonClick, true},
    {2003, kMsgGetPayMoney, true},    {2004, kMsgPayButtonClick, false},
    {2005, kMsgSaveUserPw, true},     {2006, kMsgCancelPay, false},
};

// The command for a page's cmdid, or nullptr.
constexpr const TCommand* FindCommand(int cmdid) {
  for (const TCommand& c : kCommands)
    if (c.cmdid == cmdid) return &c;
  return nullptr;
}

// ---------------------------------------------------------------------------------------
// Hello: web page -> view, sent once by each web page object when it is created (so again
// after a web process crash and reload or a process swap). Lets the program tell a missing
// bridge from a quiet page. Parameters "(tu)": page id (webkit_web_page_get_id, equal to
// webkit_web_view_get_page_id of the view), kProtocolVersion.
//
// The hello expects a reply (webkit_user_message_send_reply) of the same name: parameters
// kHelloReplyType "(h)" with a file descriptor list of the message
// (webkit_user_message_new_with_fd_list) whose entry at that index is the page's end of its
// channel. Any other reply, or none (the sender gets an error), means "no channel": the page
// sends its bridge messages as user messages.
// ---------------------------------------------------------------------------------------
inline constexpr const char* kMsgHello = "quillon.bridge.hello";
inline constexpr const char* kHelloParamsType = "(tu)";
inline constexpr const char* kHelloReplyType = "(h)";

// ---------------------------------------------------------------------------------------
// Channel: a socketpair(AF_UNIX, SOCK_SEQPACKET) per page, made by the program when the page's
// hello arrives; the program keeps one end and hands the page the other (hello reply above).
// It carries the bridge messages of that page only, and only from the page to the program.
// A new hello of the same view replaces the view's channel: the program reads what the old
// one still holds, then closes it.
//
// Each bridge message is a GVariant "v" (so it names its own type) holding a value of
// kChannelMessageType "(ssaay)", in its serialized form:
// the message name (one of kCommands), the origin of the page's main frame when the call was
// made (as self.origin shows it; "" when it cannot be read), and the argument list exactly as
// for the user message (kBridgeParamsType). It travels in packets of at most
// kChannelChunkBytes + 1 bytes: the first byte is kChunkMore when the next packet continues
// the message and kChunkLast in its last packet; the rest are the next bytes of the message.
// A message of more than kChannelMaxMessageBytes is not sent; the program drops any longer one,
// any packet without a known first byte, and any message that does not read as a variant of
// the type above with a known name.
//
// Until the hello's reply has come, the page keeps its calls in order and sends them through
// the channel (or as user messages, without one) when it comes. When writing to the channel
// fails (the program closed it), the page sends that call and every later one as user messages.
// ---------------------------------------------------------------------------------------
inline constexpr const char* kChannelMessageType = "(ssaay)";
inline constexpr std::size_t kChannelChunkBytes = 32 * 1024;
inline constexpr std::size_t kChannelMaxMessageBytes = 8 * 1024 * 1024;
inline constexpr unsigned char kChunkMore = 0;
inline constexpr unsigned char kChunkLast = 1;

// ---------------------------------------------------------------------------------------
// Call refused: web page -> view, sent when a bridge call with a known cmdid comes from a frame
// whose current document's origin is not in kKeyAllowedOrigins, so the program can say why the
// bridge is silent. At most once per web page object and origin. Parameters "(s)": that origin
// as self.origin shows it ("null" for an opaque origin, "" when it cannot be read). Nothing of
// the call itself is carried.
// ---------------------------------------------------------------------------------------
inline constexpr const char* kMsgRefused = "quillon.bridge.refused";
inline constexpr const char* kRefusedParamsType = "(s)";

// ---------------------------------------------------------------------------------------
// Call too long: web page -> view, sent for each call that was not sent because its message
// would exceed kChannelMaxMessageBytes. Parameters "(st)": the message name and the size the
// message would have had in bytes. Nothing of the call's text is carried.
// ---------------------------------------------------------------------------------------
inline constexpr const char* kMsgTooLong = "quillon.bridge.too-long";
inline constexpr const char* kTooLongParamsType = "(st)";

// ---------------------------------------------------------------------------------------
// Registration refused: web process -> web context
// (webkit_web_extension_send_message_to_context), received by the WebKitWebContext's
// "user-message-received" signal, at most once per web process. Sent when the
// initialization user data is missing or malformed or of another protocol version; the
// process then goes on without the extension (pages find no myextension). The program
// shows a plain message box with the text carried, "error", and waits for it to be closed.
// Parameters "(s)": the text to show.
// ---------------------------------------------------------------------------------------
inline constexpr const char* kMsgError = "quillon.bridge.error";
inline constexpr const char* kErrorParamsType = "(s)";
inline constexpr const char* kErrorText = "error";

// ---------------------------------------------------------------------------------------
// Page queries: view -> web page (webkit_web_view_send_message_to_page with a callback).
// The extension answers with webkit_user_message_send_reply; the reply has the same name.
// Frames are those of the page that still exist, the main frame first, then in the order
// their first document was set up.
//   kMsgFrameIds    no parameters; reply "at": webkit_frame_get_id of each frame.
//   kMsgFrameNames  no parameters; reply "as": each frame's window.name ("" when unnamed,
//                   cut at a U+0000).
// ---------------------------------------------------------------------------------------
inline constexpr const char* kMsgFrameIds = "quillon.bridge.frame-ids";
inline constexpr const char* kFrameIdsReplyType = "at";
inline constexpr const char* kMsgFrameNames = "quillon.bridge.frame-names";
inline constexpr const char* kFrameNamesReplyType = "as";

// ---------------------------------------------------------------------------------------
// Request step (WebKitWebPage::send-request), per page. A new page object starts with the
// process's latest custom header (kKeyCustomHeader, or the last kMsgSetCustomHeader any page
// of the process got) and capture off; the program sends both again after each hello.
//   kMsgSetCustomHeader  view -> page, "(ss)" name, value. When both are non-empty the
//                        extension appends that header to every request of the page
//                        (a header of the same name already present stays). No reply.
//   kMsgCaptureRequests  view -> page, "(b)": while true, the extension reports each
//                        request of the page as it leaves with kMsgRequestHeaders. No reply.
//   kMsgRequestHeaders   page -> view, "(sa(ss))": request URI, then the headers in order
//                        (name, value; repeated names repeat), custom header included.
//                        Headers the network layer adds later (Host, Cookie, ...) are not
//                        seen. WebKit does not tell which frame a request belongs to.
// ---------------------------------------------------------------------------------------
inline constexpr const char* kMsgSetCustomHeader = "quillon.bridge.set-custom-header";
inline constexpr const char* kSetCustomHeaderType = "(ss)";
inline constexpr const char* kMsgCaptureRequests = "quillon.bridge.capture-requests";
inline constexpr const char* kCaptureRequestsType = "(b)";
inline constexpr const char* kMsgRequestHeaders = "quillon.bridge.request-headers";
inline constexpr const char* kRequestHeadersType = "(sa(ss))";

// Compares a received message name with one of the names above.
constexpr bool IsMessage(std::string_view received, const char* name) {
  return received == std::string_view(name);
}

}  // namespace quillon::bridge
