// The page's end of the web channel, shared by every page the application
// hosts: messages go out through the host object, calls come in by name and
// run one after another against the page's API object, and large strings
// travel separately as raw bytes in both directions.

import { stashLarge } from "./outgoing.js";
import { LineList, linesOf } from "./text.js";

let host = null;
const outbox = [];

// Messages posted before the channel is up go out, in order, once it is.
export function post(message) {
  if (host) host.post(message);
  else outbox.push(message);
}

// Large strings arrive separately as UTF-8 bytes, in one or more pieces
// fetched side by side (each fetch waits on its own small transfers, so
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
  if (asBytes) return pieces;
  let bytes = pieces[0];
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

// A text as its lines, split a piece at a time as the pieces come in, so the
// page's work overlaps the transfer and the whole text is never one string
// (nor one buffer of bytes). Each piece is whole UTF-8 (the application cuts
// them between characters), so each decodes alone; a line, or a CR LF, may
// run across pieces.
async function fetchLines(item) {
  const urls = Array.isArray(item.urls) ? item.urls : [item.url];
  // A piece that fails fails the call at its turn; the ones after it are not awaited.
  const fetchPiece = (url) => {
    const piece = fetchBytes(url);
    piece.catch(() => {});
    return piece;
  };
  const pending = urls.slice(0, linesAhead).map(fetchPiece);
  const lines = [];
  let carry = ""; // the unfinished last line of the pieces so far
  let afterCR = false; // the pieces so far ended with a CR
  for (let i = 0; i < urls.length; i++) {
    if (i + linesAhead < urls.length) pending.push(fetchPiece(urls[i + linesAhead]));
    let text = utf8.decode(await pending[i]);
    pending[i] = null;
    if (afterCR) {
      // That CR ended the line; an LF right after it belongs to it.
      lines.push(carry);
      carry = "";
      afterCR = false;
      if (text.charCodeAt(0) === 10) text = text.slice(1);
    }
    if (i < urls.length - 1 && text.charCodeAt(text.length - 1) === 13) {
      afterCR = true;
      text = text.slice(0, -1);
    }
    const parts = linesOf(text);
    parts[0] = carry + parts[0];
    carry = parts.pop();
    for (let k = 0; k < parts.length; k++) lines.push(parts[k]);
  }
  lines.push(carry);
  return new LineList(lines);
}

async function fillBulk(args, bulk, asBytes, asLines) {
  const texts = await Promise.all(bulk.map((item) => (asLines ? fetchLines(item) : fetchText(item, asBytes))));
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

// When the last call of each function came in and when its arguments were
// complete (its large texts fetched), for the pages' own timings.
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
