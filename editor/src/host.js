// The page's end of the web channel, shared by every page the application
// hosts: messages go out through the host object, calls come in by name and
// run one after another against the page's API object, and large strings
// travel separately as raw bytes in both directions.

import { stashLarge } from "./outgoing.js";
import { DocumentBuilder, LineList, linesOf } from "./text.js";

let host = null;
const outbox = [];

// Messages posted before the channel is up go out, in order, once it is.
export function post(message) {
  if (host) host.post(message);
  else outbox.push(message);
}

// Large strings arrive separately as UTF-8 bytes: over a one-time loopback
// socket when the application could open one (below), else, or when that
// fails, in one or more pieces fetched side by side (each fetch waits on its own small transfers, so
// several at once finish far sooner than one after another); fetch them and
// put them back where they belong in the arguments: as strings, or for a page
// that asks for them so, as the bytes themselves (a list of Uint8Arrays, the
// pieces in order; each is whole UTF-8, cut between characters).
function fetchBytes(url) {
  return new Promise((resolve, reject) => {
    const request = new XMLHttpRequest();
    request.open("GET", url);
    request.responseType = "arraybuffer";
    request.onload = () => {
      if (request.response instanceof ArrayBuffer) resolve(new Uint8Array(request.response));
      else reject(new Error("no text at " + url));
    };
    request.onerror = () => reject(new Error("could not fetch " + url));
    request.send();
  });
}

async function fetchText(item, asBytes) {
  const urls = Array.isArray(item.urls) ? item.urls : [item.url];
  const pieces = await Promise.all(urls.map(fetchBytes));
  // A page that takes bytes gets the pieces as they came: joining them would
  // cost a second buffer as big as the text, in fresh memory.
  receiving.fetched++;
  if (asBytes) return pieces;
  return joinedText(pieces);
}

function joinedText(pieces) {
  let bytes = pieces.length ? pieces[0] : new Uint8Array(0);
  if (pieces.length > 1) {
    bytes = new Uint8Array(pieces.reduce((sum, piece) => sum + piece.length, 0));
    let at = 0;
    for (const piece of pieces) {
      bytes.set(piece, at);
      at += piece.length;
    }
  }
  return utf8.decode(bytes);
}

// A leading U+FEFF is part of the text (a mark the file had after its byte
// order mark, or one typed), not a byte order mark to drop.
const utf8 = new TextDecoder("utf-8", { ignoreBOM: true });

// Pieces fetched at a time when a text is taken as lines: enough to keep the
// transfer going while the page splits the pieces that are in.
const linesAhead = 8;

// A text as a document, its lines split (and built into the document) a piece
// at a time as the pieces come in, so the page's work overlaps the transfer
// and the whole text is never one string (nor one buffer of bytes). Each piece
// is whole UTF-8 (the application cuts them between characters), so each
// decodes alone; a line, or a CR LF, may run across pieces.
class LineBuilder {
  constructor() {
    this.lines = new DocumentBuilder();
    this.carry = ""; // the unfinished last line of the pieces so far
    this.afterCR = false; // the pieces so far ended with a CR
    this.units = 0;
  }

  add(bytes) {
    const started = performance.now();
    let text = utf8.decode(bytes);
    const decoded = performance.now();
    this.units += text.length;
    if (this.afterCR) {
      // That CR ended the line; an LF right after it belongs to it.
      this.lines.add([this.carry, ""]);
      this.carry = "";
      this.afterCR = false;
      if (text.charCodeAt(0) === 10) text = text.slice(1);
    }
    if (text.charCodeAt(text.length - 1) === 13) {
      this.afterCR = true;
      text = text.slice(0, -1);
    }
    const parts = linesOf(text);
    parts[0] = this.carry + parts[0];
    this.carry = parts[parts.length - 1];
    const split = performance.now();
    parts[parts.length - 1] = "";
    this.lines.add(parts);
    receiving.decode += decoded - started;
    receiving.split += split - decoded;
    receiving.build += performance.now() - split;
  }

  finish() {
    const started = performance.now();
    if (this.afterCR) {
      this.lines.add([this.carry, ""]);
      this.carry = "";
      this.afterCR = false;
    }
    const doc = this.lines.finish(this.carry);
    receiving.build += performance.now() - started;
    return new LineList(doc);
  }
}

// Where the time of the last call's arguments went (milliseconds), for the
// pages' own timings: decoding pieces, splitting them into lines, building
// documents of those, how they came, and when the first frame over a socket
// came (after the call).
let receiving = { decode: 0, split: 0, build: 0, socket: 0, fetched: 0 };

async function fetchLines(item) {
  const urls = Array.isArray(item.urls) ? item.urls : [item.url];
  // A piece that fails fails the call at its turn; the ones after it are not awaited.
  const fetchPiece = (url) => {
    const piece = fetchBytes(url);
    piece.catch(() => {});
    return piece;
  };
  const pending = urls.slice(0, linesAhead).map(fetchPiece);
  const builder = new LineBuilder();
  for (let i = 0; i < urls.length; i++) {
    if (i + linesAhead < urls.length) pending.push(fetchPiece(urls[i + linesAhead]));
    builder.add(await pending[i]);
    pending[i] = null;
  }
  receiving.fetched++;
  return builder.finish();
}

// The sockets are read on a worker's thread. The engine hands a socket's
// bytes to the thread that reads it a small buffer at a time, refilled only
// once that thread has taken the last one: read on the page's thread, the
// transfer stood still while the page decoded and split a frame, and the page
// waited while the transfer went on. The worker takes each frame as it comes
// and hands its buffer over to the page (moved, not copied), so on a machine
// with a second core the two go on side by side.
//
// This function is the worker's whole script (it runs from its source text):
// it may use nothing from around it. The page asks { id, address } to open a
// socket and { id } to close it; the worker answers { id, bytes } for each
// binary frame, { id, end } for the text frame, { id, closed } at the end.
function socketReader() {
  const sockets = new Map();
  self.onmessage = (event) => {
    const { id, address } = event.data;
    if (typeof address !== "string") {
      const socket = sockets.get(id);
      sockets.delete(id);
      if (socket) socket.close();
      return;
    }
    let socket;
    try {
      socket = new WebSocket(address);
      socket.binaryType = "arraybuffer";
    } catch (error) {
      self.postMessage({ id, closed: true });
      return;
    }
    sockets.set(id, socket);
    socket.onmessage = (message) => {
      if (message.data instanceof ArrayBuffer) self.postMessage({ id, bytes: message.data }, [message.data]);
      else self.postMessage({ id, end: String(message.data) });
    };
    socket.onclose = () => {
      if (sockets.get(id) === socket) sockets.delete(id);
      self.postMessage({ id, closed: true });
    };
  };
}

// The worker starts with the first text that comes over a socket (a window
// that never gets a long text never pays for its thread) and stays. When it
// cannot start, or fails, the sockets are read on the page's own thread.
let reader = null;
let readerFailed = false;
let nextReading = 1;
const readings = new Map(); // id -> the handler of the worker's answers

function startReader() {
  if (reader || readerFailed) return reader;
  try {
    const source = `(${socketReader.toString()})();`;
    const worker = new Worker(URL.createObjectURL(new Blob([source], { type: "text/javascript" })));
    worker.onmessage = (event) => {
      const handler = readings.get(event.data.id);
      if (handler) handler(event.data);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      readerFailed = true;
      reader = null;
      // Whatever was on its way fails, and goes the slow way.
      const handlers = [...readings.values()];
      readings.clear();
      for (const handler of handlers) handler({ closed: true });
    };
    reader = worker;
  } catch (error) {
    readerFailed = true;
  }
  return reader;
}

// A socket read by the worker, used as one read here: onmessage gets
// { data } (an ArrayBuffer or the text frame's string), onclose once it has
// ended; close() ends it.
function readerSocket(worker, address) {
  const id = nextReading++;
  const socket = {
    onmessage: null,
    onclose: null,
    close() {
      if (readings.delete(id)) worker.postMessage({ id });
    },
  };
  readings.set(id, (answer) => {
    if (answer.closed) {
      readings.delete(id);
      if (socket.onclose) socket.onclose();
    } else if (socket.onmessage) {
      socket.onmessage({ data: answer.bytes !== undefined ? answer.bytes : answer.end });
    }
  });
  worker.postMessage({ id, address });
  return socket;
}

function openSocket(address) {
  const worker = startReader();
  if (worker) return readerSocket(worker, address);
  const socket = new WebSocket(address);
  socket.binaryType = "arraybuffer";
  return socket;
}

// Takes a text from its one-time loopback address: binary frames of whole
// UTF-8, handed to `take` as they come, then one text frame with the number
// of bytes sent. Fails when the connection cannot be made or ends before
// that number, or the number is not what came.
function receiveOverSocket(address, take) {
  return new Promise((resolve, reject) => {
    let socket;
    try {
      socket = openSocket(address);
    } catch (error) {
      reject(error);
      return;
    }
    let bytes = 0;
    let over = false;
    const fail = (error) => {
      if (over) return;
      over = true;
      socket.close();
      reject(error);
    };
    socket.onmessage = (event) => {
      if (over) return;
      if (event.data instanceof ArrayBuffer) {
        if (!bytes && !receiving.firstFrame) receiving.firstFrame = performance.now() - receiving.since;
        bytes += event.data.byteLength;
        try {
          take(new Uint8Array(event.data));
        } catch (error) {
          fail(error);
        }
        return;
      }
      if (Number(event.data) !== bytes) {
        fail(new Error("a text came short over its socket"));
        return;
      }
      over = true;
      socket.close();
      resolve();
    };
    socket.onclose = () => fail(new Error("the socket closed early"));
  });
}

// A text over its socket, in the form the page asked for; null when that way
// failed (nothing of it is used then: the caller takes it the slow way).
async function receiveText(item, asBytes, asLines) {
  const wanted = Number.isInteger(item.length) ? item.length : -1;
  try {
    if (asLines) {
      const builder = new LineBuilder();
      await receiveOverSocket(item.socket, (piece) => builder.add(piece));
      return wanted < 0 || builder.units === wanted ? builder.finish() : null;
    }
    const pieces = [];
    await receiveOverSocket(item.socket, (piece) => pieces.push(piece));
    if (asBytes) return pieces;
    const text = joinedText(pieces);
    return wanted < 0 || text.length === wanted ? text : null;
  } catch (error) {
    return null;
  }
}

// A long argument: over its socket when it has one, else (or when that
// fails) fetched through the URL scheme, which the application keeps on
// offer until the call is answered.
async function takeText(item, asBytes, asLines) {
  if (typeof item.socket === "string") {
    const started = performance.now();
    const text = await receiveText(item, asBytes, asLines);
    receiving.socket += performance.now() - started;
    if (text !== null) return text;
  }
  return asLines ? fetchLines(item) : fetchText(item, asBytes);
}

async function fillBulk(args, bulk, asBytes, asLines) {
  const texts = await Promise.all(bulk.map((item) => takeText(item, asBytes, asLines)));
  bulk.forEach((item, i) => {
    let target = args;
    const path = item.path;
    for (let k = 0; k < path.length - 1; k++) target = target[path[k]];
    target[path[path.length - 1]] = texts[i];
  });
}

// Large strings in a result are left out of the JSON reply and go back by
// themselves (outgoing.js).
function reply(callId, value) {
  const bulk = [];
  const rest = stashLarge(value, [], bulk);
  if (bulk.length) host.replyWithBulk(callId, rest, bulk);
  else host.reply(callId, rest);
}

// When the last call of each function came in, when its arguments were
// complete (its large texts taken) and how they came (`receiving`), for the
// pages' own timings.
const callClock = new Map();
export function callTimes(fnName) {
  return callClock.get(fnName) || { called: 0, arguments: 0 };
}

function describe(error) {
  if (error instanceof Error) return `${error.name}: ${error.message}`;
  return String(error);
}

// Connects `api` (the page's global object, published as window[name]) to
// the host object `hostName`, and posts "ready" once calls can come in.
// `onConnected` runs right after that. With `options.bytes`, long texts
// reach the api's functions as their UTF-8 bytes (a list of Uint8Arrays);
// the functions named in `options.lines` get them as a LineList.
// `options.arrived(name, args)` hears of each call as it comes in, before the
// calls ahead of it have run (large texts not there yet).
export function connectHost(name, api, hostName, onConnected, options = {}) {
  window[name] = api;
  if (typeof qt === "undefined") return;

  // Calls run one after another in the order they came, also when some wait
  // for their texts.
  let queue = Promise.resolve();

  async function run(callId, fnName, count, args, bulk) {
    const fn = Object.prototype.hasOwnProperty.call(api, fnName) ? api[fnName] : undefined;
    if (typeof fn !== "function") {
      host.fail(callId, `${name}.${fnName} is not a function`);
      return;
    }
    try {
      const clock = { called: performance.now(), arguments: 0 };
      callClock.set(fnName, clock);
      receiving = { decode: 0, split: 0, build: 0, socket: 0, fetched: 0, firstFrame: 0, since: clock.called };
      clock.receiving = receiving;
      if (Array.isArray(bulk) && bulk.length)
        await fillBulk(args, bulk, options.bytes === true, Array.isArray(options.lines) && options.lines.includes(fnName));
      clock.arguments = performance.now();
      const argv = [];
      for (let i = 0; i < count; i++) argv.push(args ? args["a" + i] : undefined);
      // Not awaited here: a slow promise of one call does not hold up the next.
      Promise.resolve(fn.apply(api, argv)).then(
        (value) => reply(callId, value === undefined ? null : value),
        (error) => host.fail(callId, describe(error)),
      );
    } catch (error) {
      host.fail(callId, describe(error));
    }
  }

  let connected = false;
  const connect = () => {
    if (connected) return;
    connected = true;
    new QWebChannel(qt.webChannelTransport, (channel) => {
      host = channel.objects[hostName];
      host.call.connect((callId, fnName, count, args, bulk) => {
        // The page may show at once what a call will do once its turn comes.
        if (options.arrived) {
          try {
            options.arrived(fnName, args);
          } catch (error) {
            // Only a foretaste: the call itself still runs and answers.
          }
        }
        queue = queue.then(() => run(callId, fnName, count, args, bulk));
      });
      for (const message of outbox.splice(0)) host.post(message);
      host.post({ type: "ready" });
      if (onConnected) onConnected();
    });
  };
  if (typeof QWebChannel !== "undefined") {
    connect();
    return;
  }
  // After its content process was killed, the engine now and then starts the
  // page again without the channel library it injects before every page: the
  // application then runs the library itself and connects through here.
  Object.defineProperty(window, "qwedConnectHost", { value: connect });
}
