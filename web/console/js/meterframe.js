// The meter stream's frame: eight 0x55 bytes, then the DSP's 100 meter bytes,
// each a signed level in dB. Positions follow the control surface's meter map.

export const FRAME_SIZE = 108;
const HEADER = 8;
export const FLOOR_DB = -72; // the surface shows v + 72, so this is its empty meter

// A frame's levels, or null when it is no meter frame.
export function meterLevels(buffer) {
  if (!(buffer instanceof ArrayBuffer) || buffer.byteLength !== FRAME_SIZE) return null;
  const bytes = new Uint8Array(buffer);
  for (let i = 0; i < HEADER; ++i) if (bytes[i] !== 0x55) return null;
  return new Int8Array(buffer, HEADER);
}

// 0..1 of the meter's height for a level in dB.
export function meterFraction(db) {
  return Math.min(1, Math.max(0, (db - FLOOR_DB) / -FLOOR_DB));
}
