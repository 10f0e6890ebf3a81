/*
 * Implements the request-object interface as one libcurl easy handle plus multi handle, all held
 * in a State that lives as long as the object. The setters only record values: time-outs, proxy
 * and options go into settings, which persist across requests, while credentials and headers go
 * into the opened request, which Open replaces. Send builds the handle from both, runs one
 * synchronous transfer, at most once more with a fallback verification, then frees the header
 * lists and lets the answer finish. The getters only read what that answer holds.
 */
#include "net/curl_request_object.h"

#include <utility>

#include "net/curl_handles.h"
#include "net/curl_setup.h"
#include "net/request_answer.h"
#include "net/request_idle.h"
#include "net/request_setup.h"
#include "net/transfer_loop.h"
#include "net/web_address.h"
#include "text/text_ops.h"

namespace brindlecast {

struct CurlRequestObject::State {
    State(CurlHandles made, NetSettings settings)
        : handles(std::move(made)), net(std::move(settings)), answer(net.limits.max_answer_bytes) {}

    CURL* easy() const { return handles.easy(); }

    CurlHandles handles;
    NetSettings net;
    TrustHold trust;
    // Kept across requests, like the platform object's settings.
    RequestSettings settings;
    OpenedRequest request;
    RequestHeaderLists header_lists;
    IdleTimeouts idle;
    // Declared after net because its initialiser reads net's answer bound; placed before net, it
    // would read a member not yet constructed.
    RequestAnswer answer;
};

namespace {

using State = CurlRequestObject::State;

// Everything the request asks for, on a handle that forgot the last request
// but keeps its live connections. False when the request cannot go out.
bool set_up(State& s, std::string_view body, Verification verification) {
    CURL* easy = s.easy();
    curl_easy_reset(easy);
    apply_request(easy, s.settings, s.request, body);
    apply_verification(easy, verification);
    const bool proxied = s.settings.proxy.has_value();
    apply_trust(easy, s.net, s.trust, proxied);
    apply_connections(easy, s.net);
    // The header lists hold the request's headers and credentials; when they cannot be built the
    // request does not go out, and Send returns with the answer it cleared.
    if (!s.header_lists.apply(easy, s.request, proxied, s.request.posts_body(body))) return false;
    s.answer.attach(easy);
    return true;
}

TransferResult run(State& s) {
    // Runs before every transfer, the certificate fallback included, so each run gets the current
    // send and receive stall bounds.
    s.idle.attach(s.easy(), s.settings.send_ms, s.settings.receive_ms);
    return run_transfer(s.handles.multi(), s.easy(), s.net, encode_address(s.request.url),
                        s.net.limits.query_deadline);
}

bool refused_certificate(const TransferResult& result) {
    // Only a transfer libcurl finished itself counts; one that was stopped, too slow or past its
    // deadline is never retried.
    return result.end == TransferEnd::finished && result.code == CURLE_PEER_FAILED_VERIFICATION;
}

}  // namespace

std::unique_ptr<CurlRequestObject> CurlRequestObject::create(NetSettings net) {
    std::optional<CurlHandles> handles = CurlHandles::make();
    if (!handles) return nullptr;
    return std::unique_ptr<CurlRequestObject>(
        new CurlRequestObject(std::make_unique<State>(std::move(*handles), std::move(net))));
}

CurlRequestObject::CurlRequestObject(std::unique_ptr<State> state) : state_(std::move(state)) {}
CurlRequestObject::~CurlRequestObject() = default;

void CurlRequestObject::SetTimeouts(long resolve_ms, long connect_ms, long send_ms,
                                    long receive_ms) {
    RequestSettings& settings = state_->settings;
    settings.resolve_ms = resolve_ms;
    settings.connect_ms = connect_ms;
    settings.send_ms = send_ms;
    settings.receive_ms = receive_ms;
}

void CurlRequestObject::SetProxy(int setting, std::string_view proxy_address) {
    // The proxy is kept only when the setting names a proxy and the address is not empty; any
    // other case clears it.
    if (setting == kProxySettingProxy && !proxy_address.empty()) {
        state_->settings.proxy = std::string(proxy_address);
    } else {
        state_->settings.proxy.reset();
    }
}

void CurlRequestObject::Open(std::string_view method, std::string_view url, bool) {
    // Every Send is synchronous; an asynchronous open behaves the same.
    OpenedRequest& request = state_->request;
    // Replaces the whole request, so headers and credentials set before Open are lost, while the
    // time-outs, proxy and options in settings remain.
    request = OpenedRequest();
    request.opened = !method.empty() && !url.empty();
    request.method = std::string(method);
    request.url = std::string(url);
    state_->answer.clear();
}

void CurlRequestObject::Option(int index, long value) {
    // Any other option index is ignored.
    if (index == kOptionSslErrorIgnoreFlags) state_->settings.ssl_ignore_flags = value;
    if (index == kOptionEnableRedirects) state_->settings.follow_redirects = value != 0;
}

void CurlRequestObject::SetCredentials(std::string_view user, std::string_view password,
                                       int target) {
    Credentials credentials{std::string(user), std::string(password)};
    // A target other than server or proxy stores nothing.
    if (target == kCredentialsForServer) state_->request.server_credentials = std::move(credentials);
    if (target == kCredentialsForProxy) state_->request.proxy_credentials = std::move(credentials);
}

void CurlRequestObject::SetRequestHeader(std::string_view name, std::string_view value) {
    state_->request.set_header(name, value);
}

void CurlRequestObject::Send(BodyKind, std::string_view body) {
    // Texts and byte arrays both go out as the bytes given.
    State& s = *state_;
    s.answer.clear();
    if (!s.request.opened) return;
    const VerificationPlan verification = plan_verification(
        s.settings.ssl_ignore_flags, s.net.connections != nullptr, s.settings.proxy.has_value());
    if (!set_up(s, body, verification.first)) return;
    TransferResult result = run(s);
    // One retry at most: the answer of the refused run is cleared first so its bytes cannot mix
    // with the second run's.
    if (verification.fallback && refused_certificate(result)) {
        s.answer.clear();
        apply_verification(s.easy(), *verification.fallback);
        result = run(s);
    }
    // The lists must not outlive their use by the handle.
    s.header_lists.release(s.easy());
    // result.ok() tells the answer whether the transfer completed.
    s.answer.finish(s.easy(), result.ok());
}

ByteBuffer CurlRequestObject::ResponseBody() const { return state_->answer.body(); }

std::string CurlRequestObject::GetAllResponseHeaders() const {
    return state_->answer.header_block();
}

long CurlRequestObject::Status() const { return state_->answer.status(); }

std::unique_ptr<RequestObject> create_request_object(std::string_view programmatic_id) {
    // Programmatic identifiers are matched without regard to ASCII case.
    if (!equals_ignoring_case(programmatic_id, kWinHttpRequestId)) return nullptr;
    // Made with default NetSettings: the system's trust store, with no stop request.
    return CurlRequestObject::create();
}

}  // namespace brindlecast
