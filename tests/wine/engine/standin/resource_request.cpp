// Web resource requests of the shell's own protocols: the request the page
// made, the deferral, and the response the shell sets, read back after
// Complete on a thread of its own as the engine does.
#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>

#include <shlwapi.h>

#include "object.h"

namespace standin {
namespace {

// Plays one page request through the shell's WebResourceRequested handlers and reports what came
// of it as JSON to a callback. fire_resource_request makes one Pending and shares it by shared_ptr
// among the event args, the request, its body streams and the deferral, so it outlives whichever
// of them the shell lets go first. The handlers store a Response in Pending; read_response then
// runs, right after the handlers or, if a deferral was taken, from Complete. It drains the
// response's stream on a separate thread and ends in Pending::finish, which calls back once.
struct Response : ObjectBase {
    IStream* content = nullptr;
    int status = 0;
    std::wstring reason;
    std::wstring headers;
};

// One request from the moment the shell's handler sees it until it is answered.
struct Pending {
    json request;
    // Called through finish only, and so at most once.
    std::function<void(json)> done;
    // Holds one reference, taken in args_put_response and given back when another response
    // replaces it or Pending goes away.
    Response* response = nullptr;
    // Once true, fire_resource_request no longer reads the answer itself; that is left to Complete
    // or to the release of the deferral.
    bool deferred = false;
    bool completed = false;
    bool finished = false;
    std::size_t body_bytes_read = 0;  // how much of the body the shell took from its stream

    // More than one path can end a request, such as two deferrals both released without Complete,
    // so calls after the first are ignored. The byte count is added here, at the end, to cover the
    // reads made up to then.
    void finish(json outcome) {
        if (finished) return;
        finished = true;
        outcome["body_bytes_read"] = body_bytes_read;
        done(std::move(outcome));
    }
    ~Pending() {
        if (response != nullptr) release(response);
    }
};

struct Iterator : ObjectBase {
    std::vector<std::pair<std::wstring, std::wstring>> headers;
    std::size_t position = 0;
};

struct Headers : ObjectBase {
    std::vector<std::pair<std::wstring, std::wstring>> headers;
};

struct Request : ObjectBase {
    std::shared_ptr<Pending> pending;
};

struct Args : ObjectBase {
    std::shared_ptr<Pending> pending;
    // Owned: it keeps the reference the request was made with, and the destroy hook set in
    // fire_resource_request releases it.
    ObjectBase* request = nullptr;
};

struct Deferral : ObjectBase {
    std::shared_ptr<Pending> pending;
};

// Reads the answer the shell set, off the UI thread, and reports it back on the UI thread.
void read_response(std::shared_ptr<Pending> pending) {
    // The rest of the function works on this pointer and not on pending->response, which a late
    // put_Response may replace while the thread is still reading.
    Response* response = pending->response;
    if (response == nullptr) {
        // Left unanswered, a request goes on to the network: wrong for the
        // shell's own protocols (the ipc host resolves to this machine).
        const std::string url = pending->request.value("url", "");
        const std::size_t host_end = url.find('/', url.find("//") + 2);
        if (url.substr(0, host_end).ends_with(".localhost")) {
            violation("a request of the shell's own protocol was left without a response and went to the network");
        }
        pending->finish({{"outcome", "sent to the network"}});
        return;
    }
    // Keeps the response and its stream alive for the thread, even if the shell releases or
    // replaces it meanwhile. The posted callback gives the reference back.
    add_ref(response);
    // Shared so that the callback, posted from inside the thread, can still reach the thread
    // object and join it after this function has returned.
    auto reader = std::make_shared<std::thread>();
    *reader = std::thread([pending, response, reader] {
        std::string body;
        if (response->content != nullptr) {
            char buffer[4096];
            ULONG read = 0;
            // A short read answers S_FALSE, which still counts as success, so its bytes are kept
            // and the loop goes on until a read brings none. A failing read ends the loop too, and
            // the body is then what had arrived before it.
            while (SUCCEEDED(response->content->lpVtbl->Read(response->content, buffer, sizeof(buffer), &read)) &&
                   read > 0) {
                body.append(buffer, read);
            }
        }
        later([pending, response, reader, body = std::move(body)] {
            // Needed before the last shared_ptr goes: destroying a std::thread that is still
            // joinable terminates the program. The wait is short, as posting this callback is the
            // thread's last step.
            reader->join();
            json headers = json::object();
            const std::string all = narrow(response->headers);
            // Splits the header text into lines at CR LF and each line at its first ": ". For "A:
            // 1\\r\\nB: 2" the first line ends at 4 and the next starts at 6; the second finds no
            // further CR LF, ends at 10, and start becomes 12, which ends the loop. Lines without
            // ": " are skipped, and a repeated name keeps its last value.
            std::size_t start = 0;
            while (start < all.size()) {
                std::size_t end = all.find("\r\n", start);
                if (end == std::string::npos) end = all.size();
                const std::string line = all.substr(start, end - start);
                if (const std::size_t colon = line.find(": "); colon != std::string::npos) {
                    headers[line.substr(0, colon)] = line.substr(colon + 2);
                }
                start = end + 2;
            }
            pending->finish({{"outcome", "answered"},
                             {"status", response->status},
                             {"reason", narrow(response->reason)},
                             {"headers", headers},
                             {"body", body}});
            release(response);
        });
    });
}

// --- response -------------------------------------------------------------

HRESULT STDMETHODCALLTYPE response_status(ICoreWebView2WebResourceResponse* self, int* status) {
    auto* response = self_of<Response>(self);
    // begin_call may fail the call, for a closed engine or an injected failure. The methods here
    // then return its result before they touch their output or change any state.
    if (const HRESULT hr = begin_call(response, "ICoreWebView2WebResourceResponse::get_StatusCode"); FAILED(hr)) return hr;
    if (status == nullptr) return E_POINTER;
    *status = response->status;
    return S_OK;
}

const ICoreWebView2WebResourceResponseVtbl* response_vtable() {
    static const ICoreWebView2WebResourceResponseVtbl table = [] {
        auto t = vtable_with_defaults<ICoreWebView2WebResourceResponseVtbl>();
        t.get_StatusCode = &response_status;
        return t;
    }();
    return &table;
}

// --- request headers ------------------------------------------------------

HRESULT STDMETHODCALLTYPE iterator_current(ICoreWebView2HttpHeadersCollectionIterator* self, LPWSTR* name, LPWSTR* value) {
    auto* iterator = self_of<Iterator>(self);
    if (const HRESULT hr = begin_call(iterator, "ICoreWebView2HttpHeadersCollectionIterator::GetCurrentHeader");
        FAILED(hr)) {
        return hr;
    }
    if (name == nullptr || value == nullptr) return E_POINTER;
    // An iterator over no headers is past the end from the start, so callers have to ask
    // get_HasCurrentHeader first.
    if (iterator->position >= iterator->headers.size()) return HRESULT_FROM_WIN32(ERROR_INVALID_INDEX);
    *name = hand_out(iterator->headers[iterator->position].first);
    *value = hand_out(iterator->headers[iterator->position].second);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE iterator_has_current(ICoreWebView2HttpHeadersCollectionIterator* self, BOOL* has) {
    auto* iterator = self_of<Iterator>(self);
    if (const HRESULT hr = begin_call(iterator, "ICoreWebView2HttpHeadersCollectionIterator::get_HasCurrentHeader");
        FAILED(hr)) {
        return hr;
    }
    if (has == nullptr) return E_POINTER;
    *has = iterator->position < iterator->headers.size() ? TRUE : FALSE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE iterator_next(ICoreWebView2HttpHeadersCollectionIterator* self, BOOL* has_next) {
    auto* iterator = self_of<Iterator>(self);
    if (const HRESULT hr = begin_call(iterator, "ICoreWebView2HttpHeadersCollectionIterator::MoveNext"); FAILED(hr)) {
        return hr;
    }
    if (has_next == nullptr) return E_POINTER;
    // The position never goes beyond headers.size(), so further calls at the end keep answering
    // FALSE.
    if (iterator->position < iterator->headers.size()) ++iterator->position;
    *has_next = iterator->position < iterator->headers.size() ? TRUE : FALSE;
    return S_OK;
}

const ICoreWebView2HttpHeadersCollectionIteratorVtbl* iterator_vtable() {
    static const ICoreWebView2HttpHeadersCollectionIteratorVtbl table = [] {
        auto t = vtable_with_defaults<ICoreWebView2HttpHeadersCollectionIteratorVtbl>();
        t.GetCurrentHeader = &iterator_current;
        t.get_HasCurrentHeader = &iterator_has_current;
        t.MoveNext = &iterator_next;
        return t;
    }();
    return &table;
}

HRESULT STDMETHODCALLTYPE headers_iterator(ICoreWebView2HttpRequestHeaders* self,
                                           ICoreWebView2HttpHeadersCollectionIterator** out) {
    auto* headers = self_of<Headers>(self);
    if (const HRESULT hr = begin_call(headers, "ICoreWebView2HttpRequestHeaders::GetIterator"); FAILED(hr)) return hr;
    if (out == nullptr) return E_POINTER;
    auto* iterator = make_object<Iterator>(iterator_vtable(), "ICoreWebView2HttpHeadersCollectionIterator",
                                           {&IID_ICoreWebView2HttpHeadersCollectionIterator}, headers->engine);
    // The iterator works on a copy, so it stays valid after the headers object is released, and
    // each new iterator starts at the first header.
    iterator->headers = headers->headers;
    *out = reinterpret_cast<ICoreWebView2HttpHeadersCollectionIterator*>(iterator);
    return S_OK;
}

const ICoreWebView2HttpRequestHeadersVtbl* headers_vtable() {
    static const ICoreWebView2HttpRequestHeadersVtbl table = [] {
        auto t = vtable_with_defaults<ICoreWebView2HttpRequestHeadersVtbl>();
        t.GetIterator = &headers_iterator;
        return t;
    }();
    return &table;
}

// --- request ----------------------------------------------------------------

HRESULT STDMETHODCALLTYPE request_uri(ICoreWebView2WebResourceRequest* self, LPWSTR* uri) {
    auto* request = self_of<Request>(self);
    if (const HRESULT hr = begin_call(request, "ICoreWebView2WebResourceRequest::get_Uri"); FAILED(hr)) return hr;
    if (uri == nullptr) return E_POINTER;
    *uri = hand_out(wide_with_markers(request->pending->request.value("url", "")));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE request_method(ICoreWebView2WebResourceRequest* self, LPWSTR* method) {
    auto* request = self_of<Request>(self);
    if (const HRESULT hr = begin_call(request, "ICoreWebView2WebResourceRequest::get_Method"); FAILED(hr)) return hr;
    if (method == nullptr) return E_POINTER;
    *method = hand_out(wide(request->pending->request.value("method", "GET")));
    return S_OK;
}

// --- request body -----------------------------------------------------------

// The body as the engine hands it over: a stream of the UI thread's apartment.
// The UI thread must keep answering while a page sends a large body, so the
// stand-in records a violation when the shell reads more than
// kBodyBytesPerTurn of it without its message loop turning in between.
constexpr std::size_t kBodyBytesPerTurn = std::size_t{1} << 20;

// The body is made as it is read, as the engine hands over one that another
// process holds: a scenario's large body costs the shell's process nothing
// until the shell reads it.
struct BodyStream : ObjectBase {
    std::string head;
    std::size_t padding = 0;  // spaces after `head`
    // Never exceeds head.size() + padding, because body_read advances it by no more than what is
    // left; the subtraction there relies on this.
    std::size_t position = 0;
    std::shared_ptr<Pending> pending;
    bool reported = false;
};

// Counts the bytes of all body streams together since the message loop last turned, so several
// bodies read in one go add up.
std::size_t g_body_bytes_this_turn = 0;
// True while a posted reset is waiting, so that a long run of reads posts one and not one per
// read.
bool g_turn_probe_pending = false;

// ISequentialStream::Read: S_OK when all `size` bytes came, S_FALSE when fewer did (0 at the end).
HRESULT STDMETHODCALLTYPE body_read(IStream* self, void* buffer, ULONG size, ULONG* read) {
    auto* body = self_of<BodyStream>(self);
    if (const HRESULT hr = begin_call(body, "IStream::Read"); FAILED(hr)) return hr;
    if (buffer == nullptr) return STG_E_INVALIDPOINTER;
    // Head and padding are served as one run of bytes. With the head "{}", 10 spaces of padding
    // and reads of 4 bytes, total is 12: the first read copies 2 bytes and adds 2 spaces, the next
    // two give 4 spaces each, and the fourth gets 0 and S_FALSE.
    const std::size_t total = body->head.size() + body->padding;
    const std::size_t got = std::min<std::size_t>(size, total - body->position);
    auto* out = static_cast<char*>(buffer);
    const std::size_t from_head = body->position < body->head.size() ? std::min(got, body->head.size() - body->position) : 0;
    // Once the position is in the padding, the offset is held at the end of the head and from_head
    // is 0, so the pointer stays within the string and nothing is copied.
    std::memcpy(out, body->head.data() + std::min(body->position, body->head.size()), from_head);
    std::memset(out + from_head, ' ', got - from_head);
    body->position += got;
    body->pending->body_bytes_read += got;
    // The count is optional for ISequentialStream::Read, so a null pointer is no error; the bytes
    // are counted for the records either way.
    if (read != nullptr) *read = static_cast<ULONG>(got);
    g_body_bytes_this_turn += got;
    // Reaching the limit exactly is allowed: 16 reads of 65536 bytes make 1048576 and pass, and a
    // 17th in the same turn is reported. Each stream reports at most once, however much more is
    // read from it.
    if (g_body_bytes_this_turn > kBodyBytesPerTurn && !body->reported) {
        body->reported = true;
        violation("the shell read more than " + std::to_string(kBodyBytesPerTurn) +
                  " bytes of a request body without letting the UI thread's message loop turn");
    }
    if (!g_turn_probe_pending) {
        g_turn_probe_pending = true;
        // The posted call can run only when the message loop turns, which is just what the count
        // needs to know; it starts the count anew and lets the next read post another.
        later([] {
            g_turn_probe_pending = false;
            g_body_bytes_this_turn = 0;
        });
    }
    // A read of 0 bytes also answers S_OK, since it got all it asked for.
    return got == size ? S_OK : S_FALSE;
}

const IStreamVtbl* body_vtable() {
    static const IStreamVtbl table = [] {
        auto t = vtable_with_defaults<IStreamVtbl>();
        t.Read = &body_read;
        return t;
    }();
    return &table;
}

ObjectBase* make_body(std::string head, std::size_t padding, const std::shared_ptr<Pending>& pending, Engine* engine) {
    auto* body = make_object<BodyStream>(body_vtable(), "IStream", {&IID_ISequentialStream, &IID_IStream}, engine);
    body->head = std::move(head);
    body->padding = padding;
    body->pending = pending;
    return body;
}

// Each call makes a new stream that starts at the first byte, while body_bytes_read in Pending
// sums the reads of all of them.
HRESULT STDMETHODCALLTYPE request_content(ICoreWebView2WebResourceRequest* self, IStream** content) {
    auto* request = self_of<Request>(self);
    if (const HRESULT hr = begin_call(request, "ICoreWebView2WebResourceRequest::get_Content"); FAILED(hr)) return hr;
    if (content == nullptr) return E_POINTER;
    *content = nullptr;
    // "body_hex" wins when both keys are given. A "body" that is not a string, null for instance,
    // counts as no body: the call succeeds with a null stream, and any padding is ignored.
    const json& given = request->pending->request;
    std::string body;
    if (given.contains("body_hex")) {
        body = from_hex(given.at("body_hex").get<std::string>());
    } else if (given.contains("body") && given.at("body").is_string()) {
        body = given.at("body").get<std::string>();
    } else {
        return S_OK;  // the engine lost the body, or there was none
    }
    // {"body_padding": n}: n spaces after the body (JSON still), for a large one.
    *content = reinterpret_cast<IStream*>(
        make_body(std::move(body), given.value("body_padding", std::size_t{0}), request->pending, request->engine));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE request_headers(ICoreWebView2WebResourceRequest* self, ICoreWebView2HttpRequestHeaders** out) {
    auto* request = self_of<Request>(self);
    if (const HRESULT hr = begin_call(request, "ICoreWebView2WebResourceRequest::get_Headers"); FAILED(hr)) return hr;
    if (out == nullptr) return E_POINTER;
    auto* headers = make_object<Headers>(headers_vtable(), "ICoreWebView2HttpRequestHeaders",
                                         {&IID_ICoreWebView2HttpRequestHeaders}, request->engine);
    // The named copy must live as long as the loop, because items() only refers to the object it
    // is called on.
    const json given = request->pending->request.value("headers", json::object());
    for (const auto& [name, value] : given.items()) {
        headers->headers.emplace_back(wide_with_markers(name), wide_with_markers(value.get<std::string>()));
    }
    *out = reinterpret_cast<ICoreWebView2HttpRequestHeaders*>(headers);
    return S_OK;
}

const ICoreWebView2WebResourceRequestVtbl* request_vtable() {
    static const ICoreWebView2WebResourceRequestVtbl table = [] {
        auto t = vtable_with_defaults<ICoreWebView2WebResourceRequestVtbl>();
        t.get_Uri = &request_uri;
        t.get_Method = &request_method;
        t.get_Content = &request_content;
        t.get_Headers = &request_headers;
        return t;
    }();
    return &table;
}

// --- deferral ---------------------------------------------------------------

HRESULT STDMETHODCALLTYPE deferral_complete(ICoreWebView2Deferral* self) {
    auto* deferral = self_of<Deferral>(self);
    if (const HRESULT hr = begin_call(deferral, "ICoreWebView2Deferral::Complete"); FAILED(hr)) return hr;
    Pending& pending = *deferral->pending;
    // The second Complete is refused before read_response, so the response is read only once even
    // if two deferrals were taken.
    if (pending.completed) {
        violation("a deferral was completed twice");
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    }
    pending.completed = true;
    // Reading goes ahead without a response too; read_response then ends the request as sent to
    // the network.
    if (pending.response == nullptr) violation("a deferral was completed before a response was set");
    read_response(deferral->pending);
    return S_OK;
}

const ICoreWebView2DeferralVtbl* deferral_vtable() {
    static const ICoreWebView2DeferralVtbl table = [] {
        auto t = vtable_with_defaults<ICoreWebView2DeferralVtbl>();
        t.Complete = &deferral_complete;
        return t;
    }();
    return &table;
}

// --- event args -------------------------------------------------------------

HRESULT STDMETHODCALLTYPE args_request(ICoreWebView2WebResourceRequestedEventArgs* self,
                                       ICoreWebView2WebResourceRequest** request) {
    auto* args = self_of<Args>(self);
    if (const HRESULT hr = begin_call(args, "ICoreWebView2WebResourceRequestedEventArgs::get_Request"); FAILED(hr)) {
        return hr;
    }
    if (request == nullptr) return E_POINTER;
    add_ref(args->request);
    *request = reinterpret_cast<ICoreWebView2WebResourceRequest*>(args->request);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE args_put_response(ICoreWebView2WebResourceRequestedEventArgs* self,
                                            ICoreWebView2WebResourceResponse* response) {
    auto* args = self_of<Args>(self);
    if (const HRESULT hr = begin_call(args, "ICoreWebView2WebResourceRequestedEventArgs::put_Response"); FAILED(hr)) {
        return hr;
    }
    Pending& pending = *args->pending;
    if (pending.completed) violation("a response was set after the deferral was completed");
    auto* given = reinterpret_cast<ObjectBase*>(response);
    // The new response gets its reference before the old one loses its own. If the shell sets the
    // same response twice, the other order could destroy it in between. A null response simply
    // clears the earlier one.
    if (given != nullptr) add_ref(given);
    if (pending.response != nullptr) release(pending.response);
    pending.response = static_cast<Response*>(given);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE args_deferral(ICoreWebView2WebResourceRequestedEventArgs* self, ICoreWebView2Deferral** out) {
    auto* args = self_of<Args>(self);
    if (const HRESULT hr = begin_call(args, "ICoreWebView2WebResourceRequestedEventArgs::GetDeferral"); FAILED(hr)) {
        return hr;
    }
    if (out == nullptr) return E_POINTER;
    // A second deferral is recorded but still made, and it shares the same Pending, so completing
    // either one completes the request.
    if (args->pending->deferred) violation("a second deferral was taken for one request");
    args->pending->deferred = true;
    auto* deferral = make_object<Deferral>(deferral_vtable(), "ICoreWebView2Deferral", {&IID_ICoreWebView2Deferral},
                                           args->engine);
    deferral->pending = args->pending;
    // Giving up the deferral without Complete must still end the request, or the callback would
    // never run. The outcome is the network one even if a response had been set, as it is not read
    // on this path.
    deferral->destroy = [](ObjectBase* base) {
        auto* released = static_cast<Deferral*>(base);
        if (!released->pending->completed) {
            violation("a deferral was released without Complete");
            released->pending->finish({{"outcome", "sent to the network"}});
        }
        delete released;
    };
    *out = reinterpret_cast<ICoreWebView2Deferral*>(deferral);
    return S_OK;
}

// A request whose "context" is "document" counts as a document load; any other value, or none,
// counts as a fetch.
HRESULT STDMETHODCALLTYPE args_context(ICoreWebView2WebResourceRequestedEventArgs* self,
                                       COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) {
    auto* args = self_of<Args>(self);
    if (const HRESULT hr = begin_call(args, "ICoreWebView2WebResourceRequestedEventArgs::get_ResourceContext");
        FAILED(hr)) {
        return hr;
    }
    if (context == nullptr) return E_POINTER;
    *context = args->pending->request.value("context", "") == "document" ? COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT
                                                                          : COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH;
    return S_OK;
}

const ICoreWebView2WebResourceRequestedEventArgsVtbl* args_vtable() {
    static const ICoreWebView2WebResourceRequestedEventArgsVtbl table = [] {
        auto t = vtable_with_defaults<ICoreWebView2WebResourceRequestedEventArgsVtbl>();
        t.get_Request = &args_request;
        t.put_Response = &args_put_response;
        t.GetDeferral = &args_deferral;
        t.get_ResourceContext = &args_context;
        return t;
    }();
    return &table;
}

}  // namespace

// The caller keeps its own reference to `content`: the response adds one and releases it when
// destroyed. A null stream is allowed and is read back as an empty body. The object belongs to no
// engine.
ObjectBase* make_web_resource_response(IStream* content, int status, const std::wstring& reason,
                                       const std::wstring& headers) {
    auto* response = make_object<Response>(response_vtable(), "ICoreWebView2WebResourceResponse",
                                           {&IID_ICoreWebView2WebResourceResponse}, nullptr);
    if (content != nullptr) content->lpVtbl->AddRef(content);
    response->content = content;
    response->status = status;
    response->reason = reason;
    response->headers = headers;
    response->destroy = [](ObjectBase* base) {
        auto* self = static_cast<Response*>(base);
        if (self->content != nullptr) self->content->lpVtbl->Release(self->content);
        delete self;
    };
    return response;
}

void fire_resource_request(Engine& engine, const json& request, std::function<void(json)> done) {
    auto pending = std::make_shared<Pending>();
    pending->request = request;
    pending->done = std::move(done);
    // The callback runs at once here, before this function returns, and no handler is called.
    if (engine.closed) {
        pending->finish({{"outcome", "engine closed"}});
        return;
    }
    auto* args = make_object<Args>(args_vtable(), "ICoreWebView2WebResourceRequestedEventArgs",
                                   {&IID_ICoreWebView2WebResourceRequestedEventArgs}, &engine);
    args->pending = pending;
    auto* request_object = make_object<Request>(request_vtable(), "ICoreWebView2WebResourceRequest",
                                                {&IID_ICoreWebView2WebResourceRequest}, &engine);
    request_object->pending = pending;
    // The args take over the request's first reference, so there is no add_ref here and
    // args_request adds one for each caller.
    args->request = request_object;
    args->destroy = [](ObjectBase* base) {
        auto* self = static_cast<Args*>(base);
        release(self->request);
        delete self;
    };
    for (auto* handler : engine.handlers_for<ICoreWebView2WebResourceRequestedEventHandler>("WebResourceRequested")) {
        // Checked again before each call, because a handler that ran earlier may have closed the
        // engine or removed a registration.
        if (engine.closed || !engine.still_registered("WebResourceRequested", reinterpret_cast<IUnknown*>(handler))) break;
        invoke(handler, reinterpret_cast<ICoreWebView2*>(engine.webview),
               reinterpret_cast<ICoreWebView2WebResourceRequestedEventArgs*>(args));
    }
    // Without a deferral the answer is whatever the handler set before it returned.
    if (!pending->deferred) read_response(pending);
    // Drops the reference the args were made with. A request still open goes on without them: the
    // deferral or the reading thread holds Pending.
    release(args);
}

}  // namespace standin
