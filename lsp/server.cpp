/*
 * Turns the body of one JSON-RPC message into at most one answer and a change of the server's
 * state. handle parses the body, dispatch checks the envelope and tells requests from
 * notifications by the presence of an id, and request returns a result or throws, which dispatch
 * turns into an error answer. Notifications feed the document store; the diagnostics of a text
 * come later, when the worker calls publish from its own thread. state_ limits both to the time
 * between initialize and shutdown, apart from exit.
 */
#include "server.h"

#include <cstdio>
#include <set>

#include "features.h"
#include "protocol.h"

using json = nlohmann::json;

namespace {

// Every message as JSON text: a byte that is not valid UTF-8 (none should reach here, the texts
// of the library are made valid first) becomes U+FFFD instead of throwing.
std::string text_of(const json& message) { return message.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

// The worker's thread starts while the members are being initialised and uses store_ at once,
// which works because worker_ is declared last in the class.
Server::Server(FrameWriter& writer, std::chrono::milliseconds debounce)
    : writer_(writer),
      store_(debounce),
      worker_(std::make_unique<AssemblyWorker>(store_, [this](const AssemblyJob& job, const Analysis& a) {
          publish(job.uri, job.version, a);
      })) {}

void Server::respond(const json& id, json result) {
    writer_.write(text_of(json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}));
}

void Server::respond_error(const json& id, int code, const std::string& message) {
    writer_.write(text_of(json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}}));
}

// Runs on the worker's thread, so it uses only its arguments and writer_, not state_ or
// inlay_hints_, which message handling changes. The version is that of the analysed text, by which
// a client can tell an outdated list.
void Server::publish(const std::string& uri, int version, const Analysis& a) {
    Lines lines(a.text);
    json params = {{"uri", uri}, {"version", version}, {"diagnostics", diagnostics_of(a, lines)}};
    writer_.write(text_of(json{{"jsonrpc", "2.0"}, {"method", "textDocument/publishDiagnostics"}, {"params", params}}));
}

void Server::bad_frame(bool too_large) {
    if (too_large)
        respond_error(nullptr, INVALID_REQUEST,
                      "a message longer than " + std::to_string(MAX_BODY_BYTES >> 20) + " MiB is refused");
    else
        respond_error(nullptr, PARSE_ERROR, "a message header without a usable Content-Length");
}

void Server::handle(const std::string& body) {
    json message = json::parse(body, nullptr, false);
    if (message.is_discarded()) return respond_error(nullptr, PARSE_ERROR, "the message is not JSON");
    if (message.is_array()) {
        // a batch: the protocol of editors sends none, and answering one in part would mislead
        return respond_error(nullptr, INVALID_REQUEST, "batches are not supported");
    }
    dispatch(message);
}

void Server::dispatch(const json& m) {
    json id = nullptr;
    bool has_id = m.is_object() && m.contains("id");
    if (has_id) id = m["id"];
    // A null id counts as present and is answered, while a missing one marks a notification. A
    // fractional id such as 1.5 is refused, and the error then carries null.
    bool id_ok = !has_id || id.is_number_integer() || id.is_string() || id.is_null();
    // is_object is tested first because value throws on anything but an object, and this line is
    // outside the try blocks. A missing "jsonrpc" reads as null and so differs from "2.0".
    if (!m.is_object() || m.value("jsonrpc", json()) != "2.0" || !id_ok) {
        return respond_error(id_ok ? id : json(nullptr), INVALID_REQUEST, "not a JSON-RPC 2.0 request");
    }
    if (!m.contains("method")) {
        if (has_id && (m.contains("result") || m.contains("error"))) return;  // an answer to a request of ours
        return respond_error(id, INVALID_REQUEST, "a request without a method");
    }
    if (!m["method"].is_string()) return respond_error(id, INVALID_REQUEST, "the method is not a string");
    std::string method = m["method"];
    json params = m.value("params", json::object());
    if (params.is_null()) params = json::object();
    if (!params.is_object() && !params.is_array()) return respond_error(id, INVALID_REQUEST, "params are neither object nor array");
    if (!has_id) {
        try {
            notification(method, params);
        } catch (const json::exception&) {
            // a notification has no answer; a malformed one changes nothing
        } catch (const std::exception& e) {
            std::fprintf(stderr, "quarl-lsp: %s failed: %s\n", method.c_str(), e.what());
        }
        return;
    }
    // request finishes before respond writes anything, so a handler's throw leads to the error
    // answer alone. RequestError and json::exception both derive from std::exception and would get
    // INTERNAL_ERROR if that clause came first.
    try {
        respond(id, request(method, params));
    } catch (const RequestError& e) {
        respond_error(id, e.code, e.what());
    } catch (const json::exception& e) {
        respond_error(id, INVALID_PARAMS, std::string("invalid params: ") + e.what());
    } catch (const std::exception& e) {
        respond_error(id, INTERNAL_ERROR, e.what());
    }
}

// Checks the lifecycle, then the method, then the params, so an unknown method gets
// METHOD_NOT_FOUND even when its params are malformed. A second shutdown is refused like any other
// request after the first.
json Server::request(const std::string& method, const json& params) {
    if (method == "initialize") {
        if (state_ != State::Starting) throw RequestError(INVALID_REQUEST, "initialize was sent already");
        return initialize(params);
    }
    if (state_ == State::Starting) throw RequestError(SERVER_NOT_INITIALIZED, "the server is not initialized");
    if (state_ == State::ShutDown) throw RequestError(INVALID_REQUEST, "the server is shut down");
    if (method == "shutdown") {
        state_ = State::ShutDown;
        return nullptr;
    }
    // A new method needs an entry here and a branch below: with the entry alone it would fall
    // through to code_actions, the last return, which tests no name.
    static const std::set<std::string> per_document = {
        "textDocument/hover",      "textDocument/definition",     "textDocument/references",
        "textDocument/rename",     "textDocument/documentSymbol", "textDocument/completion",
        "textDocument/inlayHint",  "textDocument/codeAction",     "textDocument/documentHighlight"};
    if (!per_document.count(method)) throw RequestError(METHOD_NOT_FOUND, "unknown method '" + method + "'");
    std::string uri = params.at("/textDocument/uri"_json_pointer).get<std::string>();
    std::optional<DocumentView> view = store_.view(uri);
    if (!view) throw RequestError(INVALID_PARAMS, "the document is not open: " + uri);
    DocumentContext d(uri, std::move(*view));
    if (method == "textDocument/hover") return hover(d, params);
    if (method == "textDocument/definition") return definition(d, params);
    if (method == "textDocument/references") return references(d, params);
    if (method == "textDocument/documentHighlight") return highlights(d, params);
    if (method == "textDocument/rename") return rename(d, params);
    if (method == "textDocument/documentSymbol") return document_symbols(d);
    if (method == "textDocument/completion") return completion(d, params);
    // The capability is announced whatever the switch says, so hints that are off give an empty
    // list, not an error, and configure can turn them on without a new initialize.
    if (method == "textDocument/inlayHint") return inlay_hints_ ? inlay_hints(d, params) : json::array();
    return code_actions(d, params);
}

json Server::initialize(const json& params) {
    // initializationOptions: the options of the command line as an array (["-p", "20"]), or an
    // object with them under "options" and the switch "inlayHints".
    const json& init = params.contains("initializationOptions") ? params["initializationOptions"] : json(nullptr);
    std::vector<std::string> options;
    // An array is the list itself, an object gives its "options" or [], and null means no options.
    // One branch is a temporary, so the reference extends the life of a copy.
    const json& list = init.is_object() ? init.value("options", json::array()) : init;
    if (!list.is_null()) {
        if (!list.is_array()) throw RequestError(INVALID_PARAMS, "initializationOptions: the options are an array of strings");
        for (const json& o : list) {
            if (!o.is_string()) throw RequestError(INVALID_PARAMS, "initializationOptions: an option is not a string");
            options.push_back(o);
        }
    }
    // A value that is not a boolean throws here, before the options are stored and the state
    // changes, so a refused initialize leaves the server in Starting and the client may send
    // another.
    if (init.is_object()) inlay_hints_ = init.value("inlayHints", false);
    store_.set_options(std::move(options));
    state_ = State::Running;
    // The 1 under "change" asks for whole texts. notification relies on it, as it takes the last
    // change's text for the entire document.
    return {{"capabilities",
             {{"textDocumentSync", {{"openClose", true}, {"change", 1}}},
              {"hoverProvider", true},
              {"definitionProvider", true},
              {"referencesProvider", true},
              {"documentHighlightProvider", true},
              {"renameProvider", true},
              {"documentSymbolProvider", true},
              {"completionProvider", {{"triggerCharacters", {"."}}}},
              {"inlayHintProvider", true},
              {"codeActionProvider", {{"codeActionKinds", {"quickfix"}}}}}},
            {"serverInfo", {{"name", "quarl-lsp"}, {"version", QUARL_LSP_VERSION}}}};
}

// The current value is the default, so settings without "inlayHints" keep the switch as it is.
void Server::configure(const json& settings) {
    // workspace/didChangeConfiguration: {"quarl": {"inlayHints": true}}
    if (settings.is_object() && settings.contains("quarl") && settings["quarl"].is_object())
        inlay_hints_ = settings["quarl"].value("inlayHints", inlay_hints_);
}

void Server::notification(const std::string& method, const json& params) {
    if (method == "exit") {
        // Exit counts in every state, hence its place ahead of the state check. It only records
        // the status, 1 unless shutdown came first; the caller has to ask exit_status() for it.
        exit_status_ = state_ == State::ShutDown ? 0 : 1;
        return;
    }
    if (state_ != State::Running) return;  // before initialize and after shutdown, dropped
    if (method == "textDocument/didOpen") {
        const json& doc = params.at("textDocument");
        store_.put(doc.at("uri").get<std::string>(), doc.at("text").get<std::string>(), doc.value("version", 0));
    } else if (method == "textDocument/didChange") {
        // full sync: the last change holds the whole text
        const json& changes = params.at("contentChanges");
        if (!changes.is_array() || changes.empty()) return;
        std::string uri = params.at("/textDocument/uri"_json_pointer).get<std::string>();
        // put is also how didOpen adds a document, so a change for one that is not open is dropped
        // before it gets there.
        if (!store_.has(uri)) return;
        store_.put(uri, changes.back().at("text").get<std::string>(), params.at("/textDocument/version"_json_pointer).get<int>());
    } else if (method == "textDocument/didClose") {
        std::string uri = params.at("/textDocument/uri"_json_pointer).get<std::string>();
        store_.close(uri);
        // A client keeps the last list it got, so closing sends an empty one to clear it.
        writer_.write(text_of(json{{"jsonrpc", "2.0"},
                                   {"method", "textDocument/publishDiagnostics"},
                                   {"params", {{"uri", uri}, {"diagnostics", json::array()}}}}));
    } else if (method == "workspace/didChangeConfiguration") {
        configure(params.value("settings", json()));
    }
}
