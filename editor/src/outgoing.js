// Large strings of a result, on their way back to the application.
//
// They are left out of the JSON reply and kept here under a token; the
// application takes each one over a one-time loopback socket, or (when no
// socket can be opened) by direct script calls a piece at a time. A text is
// a string or a stretch of a document (`DocumentText`); either is read a
// slice at a time and encoded straight into the frames, so a document's text
// is never joined into one string: for tens of megabytes that string, fresh
// memory the engine then flattens, cost more than the whole transfer.
//
// Every frame and every piece starts with one byte saying what follows:
// `utf8Frame` for UTF-8, or `utf16Frame` for UTF-16 code units, two bytes
// each, little-endian. UTF-8 cannot carry a lone surrogate (the encoder makes
// it U+FFFD), so the rare slice holding one goes as code units and arrives
// exactly. Slices never end between the halves of a surrogate pair, so each
// is exact on its own.

import { DocumentText } from "./text.js";

const utf8Frame = 0;
const utf16Frame = 1;

const stash = new Map();
// Shorter texts stay in the JSON reply.
const bulkMinimum = 64 * 1024;
const anySurrogate = /[\uD800-\uDFFF]/;
const loneSurrogate = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

// Code units read and encoded at a time: a slice stays an ordinary small
// string to the engine (under its large-object size even as two bytes a
// unit), which it makes and drops in reused memory. Larger slices measured
// two to three times slower for a document of short lines.
const sliceUnits = 32 * 1024;
// Code units a socket frame holds (fewer where a frame ends early).
const frameUnits = 256 * 1024;

function newToken() {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

// Replaces the large strings and document texts in `value` by null, keeping
// them under tokens; `bulk` gets one {path, token, length} per text. Small
// document texts become plain strings. Returns `value` itself when nothing
// in it changed.
export function stashLarge(value, path, bulk) {
  if (value instanceof DocumentText) {
    if (value.length < bulkMinimum) return stashLarge(value.toString(), path, bulk);
  } else if (typeof value === "string") {
    // A string that starts with U+FEFF and needs no escape in JSON loses that
    // unit in the application's JSON reader, which takes it for a byte order
    // mark; the byte path keeps it.
    if (value.length < bulkMinimum && value.charCodeAt(0) !== 0xfeff) return value;
  } else if (Array.isArray(value)) {
    let copy = null;
    value.forEach((item, i) => {
      path.push(i);
      const replaced = stashLarge(item, path, bulk);
      path.pop();
      if (replaced !== item) (copy ||= value.slice())[i] = replaced;
    });
    return copy || value;
  } else if (value && typeof value === "object") {
    let copy = null;
    for (const key of Object.keys(value)) {
      path.push(key);
      const replaced = stashLarge(value[key], path, bulk);
      path.pop();
      if (replaced !== value[key]) (copy ||= { ...value })[key] = replaced;
    }
    return copy || value;
  } else {
    return value;
  }
  const token = newToken();
  stash.set(token, value);
  bulk.push({ path: path.slice(), token, length: value.length });
  return null;
}

const encoder = new TextEncoder();

// Writes the text from `at` on into `buffer` as one frame of at most `limit`
// code units, and answers the frame's length in bytes and where the text goes
// on. `buffer` holds 3 bytes per unit and one more (UTF-8 never takes more). A frame is UTF-8 unless its first slice has a
// lone surrogate; a later slice with one ends the frame before it.
function fillFrame(text, at, limit, buffer) {
  const start = at;
  let written = 1;
  while (at < text.length && at - start < limit) {
    let to = Math.min(text.length, at + Math.min(sliceUnits, start + limit - at));
    let slice = text.slice(at, to);
    if (to < text.length && (slice.charCodeAt(slice.length - 1) & 0xfc00) === 0xd800) {
      slice = slice.slice(0, -1);
      to--;
      if (!slice) break;
    }
    if (anySurrogate.test(slice) && loneSurrogate.test(slice)) {
      if (at > start) break;
      buffer[0] = utf16Frame;
      for (let i = 0; i < slice.length; i++) {
        const unit = slice.charCodeAt(i);
        buffer[1 + 2 * i] = unit & 0xff;
        buffer[2 + 2 * i] = unit >> 8;
      }
      return { bytes: 1 + 2 * slice.length, to };
    }
    written += encoder.encodeInto(slice, buffer.subarray(written)).written;
    at = to;
  }
  buffer[0] = utf8Frame;
  return { bytes: written, to: at };
}

// The slow way: the application takes a stashed text by script calls, each
// answering one frame (an ArrayBuffer, which reaches it as a byte array: far
// cheaper than the engine's conversion of a string result) of about `units`
// code units from `from` on, so no single message gets huge and the window
// keeps running in between. The token is forgotten with the last piece.
Object.defineProperty(window, "qwedTakePiece", {
  value: (token, from, units) => {
    const text = stash.get(token);
    if (text === undefined || !Number.isInteger(from) || !Number.isInteger(units) || from < 0 || units < 2) return null;
    if (from >= text.length) {
      stash.delete(token);
      return null;
    }
    const limit = Math.min(units, text.length - from);
    const buffer = new Uint8Array(3 * limit + 1);
    const frame = fillFrame(text, from, limit, buffer);
    if (frame.to >= text.length) stash.delete(token);
    return buffer.slice(0, frame.bytes).buffer;
  },
});

// The fast way: the application opens a one-time loopback address and the
// page sends the text there in binary frames. Small frames encoded into one
// reused buffer keep every buffer on the way (the engine's, the socket's,
// the application's) reused instead of fresh memory for tens of megabytes.
// The text leaves the stash once the connection is open (one use); until
// then the application can still take it by pieces above. Answers true when
// the text is on its way.
//
// The application answers each frame with the number of code units it has so
// far, and the page sends on only while less than `socketBacklogUnits` is
// unanswered. Waiting is driven by those answers, never by a timer: the engine
// runs the timers of a page that is not shown (a minimised window, a session
// saved while quitting) about once a second, which made a 50 MB text take
// seconds of doing nothing.
const socketBacklogUnits = 4 * 1024 * 1024;
let socketBuffer = null;
Object.defineProperty(window, "qwedSendText", {
  value: (token, address) => {
    // null: no such text; false: it stays here, to be taken by pieces.
    const text = stash.get(token);
    if (text === undefined || typeof address !== "string") return null;
    let socket;
    try {
      socket = new WebSocket(address);
    } catch (error) {
      return false;
    }
    let at = 0;
    let answered = 0;
    const pump = () => {
      const buffer = socketBuffer || (socketBuffer = new Uint8Array(3 * frameUnits + 1));
      while (at < text.length && socket.readyState === WebSocket.OPEN && at - answered < socketBacklogUnits) {
        const frame = fillFrame(text, at, frameUnits, buffer);
        // The socket copies what it is handed, so the buffer is free again at once.
        socket.send(buffer.subarray(0, frame.bytes));
        at = frame.to;
      }
    };
    socket.onmessage = (event) => {
      const units = typeof event.data === "string" ? Number(event.data) : NaN;
      if (Number.isInteger(units) && units > answered && units <= at) answered = units;
      pump();
    };
    socket.onopen = () => {
      if (!stash.has(token)) {
        socket.close();
        return;
      }
      stash.delete(token);
      pump();
    };
    return true;
  },
});
