#include "shell/channel.h"

#include "shell/body_calls.h"

#include <nlohmann/json.hpp>

namespace orv::shell {

namespace {

using ordered_json = nlohmann::ordered_json;

std::string literal(const ordered_json& value) {
  return value.dump(-1, ' ', true, ordered_json::error_handler_t::replace);
}

}  // namespace

const std::string& host_user_script() {
  static const std::string script = R"JS((() => {
  'use strict';
  if (window.orvHost) return;
  const channel = window.webkit.messageHandlers.)JS" + std::string(kChannelName) + R"JS(;
  const listeners = new Map();
  const besideLength = )JS" + std::to_string(bridge::kLongText) + R"JS(;
  // JSON text of {name, args}; a long text argument (a whole file) goes
  // beside that head instead of inside it: [head, text, ...] with the keys
  // listed in the head's "beside", so it is neither escaped nor parsed.
  const encode = (name, args) => {
    let beside = null;
    if (args !== null && typeof args === 'object' && !Array.isArray(args)) {
      for (const key of Object.keys(args)) {
        const value = args[key];
        if (typeof value === 'string' && value.length >= besideLength) (beside || (beside = [])).push(key);
      }
    }
    if (!beside) return JSON.stringify({ name, args });
    const rest = {};
    for (const key of Object.keys(args)) if (!beside.includes(key)) rest[key] = args[key];
    return [JSON.stringify({ name, args: rest, beside }), ...beside.map((key) => args[key])];
  };
  const bareMessage = (error) => (error && typeof error.message === 'string' ? error.message : String(error));
  // A write with a long text goes as request bodies to the page scheme
  // instead, in parts of at most partLength characters, one after another:
  // the host reads each as a stream and writes on a worker, so its main
  // thread never takes the whole text at once. A part never ends between
  // the two halves of a surrogate pair.
  const callUrl = ')JS" + std::string("app://app") + kBodyCallPath + R"JS(';
  const partLength = 1 << 20;
  const post = (body) =>
    fetch(callUrl, {
      method: 'POST',
      headers: { 'Content-Type': 'text/plain;charset=UTF-8' },
      body,
      cache: 'no-store',
    }).then(
      (response) => response.text().then((answer) => {
        if (!response.ok) throw answer;
        return answer;
      }),
      (error) => { throw bareMessage(error); });
  const sendBody = async (head, text) => {
    const call = crypto.randomUUID();
    const parts = [];
    for (let at = 0; at < text.length;) {
      let end = Math.min(at + partLength, text.length);
      if (end < text.length && (text.charCodeAt(end - 1) & 0xfc00) === 0xd800) end++;
      parts.push(text.slice(at, end));
      at = end;
    }
    let answer = 'null';
    for (let part = 0; part < parts.length; part++) {
      const line = part === 0 ? { call, part, parts: parts.length, head } : { call, part };
      answer = await post(JSON.stringify(line) + '\n' + parts[part]);
    }
    return JSON.parse(answer);
  };
  // A text given as UTF-8 parts (Uint8Array) goes the same way, in bodies
  // of at most partBytes bytes cut from the parts as they are: nothing joins
  // the whole text first. Bytes may be cut anywhere, since the host joins
  // them before reading the text.
  const partBytes = 1 << 20;
  const sendParts = async (head, parts) => {
    const lineEncoder = new TextEncoder();
    const bodies = [];
    let pieces = [], size = 0;
    for (const bytes of parts) {
      for (let at = 0; at < bytes.length;) {
        const n = Math.min(bytes.length - at, partBytes - size);
        pieces.push(bytes.subarray(at, at + n));
        size += n;
        at += n;
        if (size === partBytes) {
          bodies.push(pieces);
          pieces = [];
          size = 0;
        }
      }
    }
    if (pieces.length || !bodies.length) bodies.push(pieces);
    const call = crypto.randomUUID();
    const lines = (part) =>
      lineEncoder.encode(JSON.stringify(part === 0 ? { call, part, parts: bodies.length, head } : { call, part }) + '\n');
    // One buffer for every body: fetch copies a body's bytes when it is
    // called, so each body is built in the same place.
    let line = lines(0);
    const body = new Uint8Array(partBytes + line.length);
    let answer = 'null';
    for (let part = 0; part < bodies.length; part++) {
      if (part > 0) line = lines(part);
      body.set(line, 0);
      let at = line.length;
      for (const piece of bodies[part]) {
        body.set(piece, at);
        at += piece.length;
      }
      answer = await post(body.subarray(0, at));
    }
    return JSON.parse(answer);
  };
  // An answer is the value's JSON text, or [JSON, key, text, ...] when long
  // texts of it (a whole file) travel beside it, unescaped.
  const answerOf = (answer) => {
    if (!Array.isArray(answer)) return JSON.parse(answer);
    const value = JSON.parse(answer[0]);
    for (let i = 1; i + 1 < answer.length; i += 2) value[answer[i]] = answer[i + 1];
    return value;
  };
  const send = (message) =>
    channel.postMessage(message).then(
      answerOf,
      (error) => { throw bareMessage(error); });
  // A file is read through the read path of the page scheme: the answer
  // arrives as a stream, decoded piece by piece, so neither the host nor the
  // page takes the whole text in one turn. The body is the beside key, a
  // line feed, the value's JSON, a line feed, then the long text.
  const readUrl = ')JS" + std::string("app://app") + kBodyReadPath + R"JS(';
  const readAnswer = async (response) => {
    const reader = response.body.getReader();
    // A byte-order mark at the text's start stays in it.
    const decoder = new TextDecoder('utf-8', { ignoreBOM: true });
    const pieces = [];
    let head = '';
    let key = null, value;
    const take = (text) => {
      if (value !== undefined) return void (text && pieces.push(text));
      head += text;
      const first = head.indexOf('\n');
      const second = first < 0 ? -1 : head.indexOf('\n', first + 1);
      if (second < 0) return;
      key = head.slice(0, first);
      value = JSON.parse(head.slice(first + 1, second));
      const rest = head.slice(second + 1);
      head = '';
      if (rest) pieces.push(rest);
    };
    for (;;) {
      const { done, value: bytes } = await reader.read();
      if (done) break;
      take(decoder.decode(bytes, { stream: true }));
    }
    take(decoder.decode());
    if (value === undefined) throw 'the answer of the read came incomplete';
    if (key) value[key] = pieces.join('');
    return value;
  };
  // Writes go one after another in the order they were asked for: a short
  // write sent while the parts of a long one are still on their way would
  // otherwise reach the host first, and the older text would be written last.
  // A read waits for the writes of its file asked for before it, so it sees
  // them; a write waits until the reads asked for before it have been read
  // by the host (their answers have begun), so they do not see it.
  let writes = Promise.resolve();
  let reads = Promise.resolve();
  const writesOf = new Map();
  const written = (args, run) => {
    const path = args && args.filePath;
    if (typeof path !== 'string') return;
    const done = run.then(() => {}, () => {});
    writesOf.set(path, done);
    done.then(() => { if (writesOf.get(path) === done) writesOf.delete(path); });
  };
  const read = (message, args) => {
    const path = args && args.filePath;
    const before = typeof path === 'string' ? writesOf.get(path) || Promise.resolve() : writes;
    const started = before.then(() =>
      fetch(readUrl, {
        method: 'POST',
        headers: { 'Content-Type': 'text/plain;charset=UTF-8' },
        body: message,
        cache: 'no-store',
      }).then(
        (response) => {
          if (!response.ok) return response.text().then((answer) => { throw answer; });
          return response;
        },
        (error) => { throw bareMessage(error); }));
    reads = Promise.all([reads, started.catch(() => {})]).then(() => {});
    return started.then((response) => readAnswer(response).catch((error) => { throw bareMessage(error); }));
  };
  const host = {
    invoke(name, args) {
      let message;
      try {
        message = encode(name, args === undefined ? {} : args);
      } catch (e) {
        return Promise.reject(String(e && e.message ? e.message : e));
      }
      if (name === ')JS" + std::string(kReadCommand) + R"JS(' && typeof message === 'string') return read(message, args);
      if (name !== ')JS" + std::string(kBodyCommand) + R"JS(') return send(message);
      const body = Array.isArray(message) && message.length === 2;
      const run = Promise.all([writes, reads]).then(() => (body ? sendBody(message[0], message[1]) : send(message)));
      writes = run.then(() => {}, () => {});
      written(args, run);
      return run;
    },
    // A call whose text argument `key` is given as UTF-8 parts; only
    // write_file, in the same order as the other writes.
    invokeParts(name, args, key, parts) {
      if (name !== ')JS" + std::string(kBodyCommand) + R"JS(' || typeof key !== 'string' || !Array.isArray(parts) ||
          !parts.every((p) => p instanceof Uint8Array))
        return Promise.reject('invalid command message: only write_file takes its text in parts');
      let head;
      try {
        const rest = {};
        for (const k of Object.keys(args || {})) if (k !== key) rest[k] = args[k];
        head = JSON.stringify({ name, args: rest, beside: [key] });
      } catch (e) {
        return Promise.reject(String(e && e.message ? e.message : e));
      }
      const run = Promise.all([writes, reads]).then(() => sendParts(head, parts));
      writes = run.then(() => {}, () => {});
      written(args, run);
      return run;
    },
    listen(event, handler) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      // One entry per registration, so the same handler may listen twice.
      const entry = { handler };
      set.add(entry);
      return Promise.resolve(() => { set.delete(entry); });
    },
  };
  Object.defineProperty(host, '__deliver', {
    value(event, payload) {
      const set = listeners.get(event);
      if (!set) return;
      for (const entry of [...set]) {
        try {
          entry.handler({ payload });
        } catch (e) {
          console.error(e);
        }
      }
    },
  });
  Object.defineProperty(window, 'orvHost', { value: Object.freeze(host), enumerable: false });
})();
)JS";
  return script;
}

namespace {

// The head of a message: {name, args}, with `beside` in a message in parts.
Result<Call> read_head(std::string_view text, Args& message) {
  auto parsed = parse_message_json(text);
  if (!parsed) return fail("invalid command message: " + parsed.error());
  message = std::move(parsed.value());
  if (!message.is_object()) return fail("invalid command message: not an object");
  auto name = message.find("name");
  if (name == message.end() || !name->is_string()) return fail("invalid command message: the command name is missing");
  Call call;
  call.name = name->get<std::string>();
  auto args = message.find("args");
  call.args = args == message.end() || args->is_null() ? Args::object() : std::move(*args);
  return call;
}

}  // namespace

Result<Call> parse_call(std::string_view text) {
  Args message;
  return read_head(text, message);
}

Result<Call> parse_call(std::string_view head, std::vector<std::string> texts) {
  Args message;
  auto call = read_head(head, message);
  if (!call) return call;
  auto beside = message.find("beside");
  if (beside == message.end() || !beside->is_array() || beside->size() != texts.size() || !call->args.is_object())
    return fail("invalid command message: the texts beside it do not match its head");
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const Args& key = (*beside)[i];
    if (!key.is_string() || call->args.contains(key.get_ref<const std::string&>()))
      return fail("invalid command message: the texts beside it do not match its head");
    call->args[key.get_ref<const std::string&>()] = std::move(texts[i]);
  }
  return call;
}

Result<BodyPart> parse_body_part(std::string_view line) {
  auto parsed = parse_message_json(line);
  const auto bad = fail("invalid command message: a part of its text does not say which call it belongs to");
  if (!parsed || !parsed->is_object()) return bad;
  const Args& v = *parsed;
  auto call = v.find("call");
  auto part = v.find("part");
  if (call == v.end() || !call->is_string() || call->get_ref<const std::string&>().empty() || part == v.end() ||
      !part->is_number_unsigned())
    return bad;
  BodyPart out;
  out.call = call->get<std::string>();
  out.part = part->get<std::size_t>();
  if (out.part != 0) return out;
  auto parts = v.find("parts");
  auto head = v.find("head");
  if (parts == v.end() || !parts->is_number_unsigned() || parts->get<std::size_t>() == 0 || head == v.end() ||
      !head->is_string())
    return bad;
  out.parts = parts->get<std::size_t>();
  out.head = head->get<std::string>();
  return out;
}

std::optional<std::string> event_script(const std::string& event, const std::string& payload_json) {
  ordered_json payload;
  try {
    payload = ordered_json::parse(payload_json);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return "window.orvHost&&window.orvHost.__deliver(" + literal(event) + "," + literal(payload) + ");";
}

}  // namespace orv::shell
