// The mixer's fader law: 1050 positions to dB, the same polynomial and
// rounding as the service's parameter tables, so a position in the page is
// the position the control surface would show for the same level.

export const FADER_POSITIONS = 1024; // the surface reports 0..1023
const LAW_SIZE = 1050;
export const MIN_DB = -76;
export const MAX_DB = 10;

function lawEntry(j) {
  // Sixth-power term first, constant last: the order fixes the rounding.
  let db = -1.789e-15 * j * j * j * j * j * j;
  db += 6.199e-12 * j * j * j * j * j;
  db -= 8.398e-9 * j * j * j * j;
  db += 5.669e-6 * j * j * j;
  db -= 0.002059 * j * j;
  db += 0.4686 * j;
  db -= 80.51;
  return Math.min(MAX_DB, Math.max(MIN_DB, db));
}

export const FaderToDb = Float64Array.from({ length: LAW_SIZE }, (_, j) => lawEntry(j));

// The smallest position whose level is not below db (1024 above every entry),
// by bisection over 0..1023, as the service moves surface faders.
export function positionForDb(db) {
  let lo = 0;
  let hi = FADER_POSITIONS;
  while (lo < hi) {
    const mid = lo + ((hi - lo) >> 1);
    if (db <= FaderToDb[mid]) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

// A fader value as the page sends it: dB with one decimal (the fine step).
export function dbTextForPosition(position) {
  const p = Math.min(FADER_POSITIONS - 1, Math.max(0, Math.round(position)));
  return formatDb(FaderToDb[p]);
}

export function formatDb(db) {
  const text = (Math.round(db * 10) / 10).toFixed(1);
  return text === "-0.0" ? "0.0" : text;
}

// A stored value as a slider position; text that is no number counts as 0 dB
// would be wrong for a fader, so it counts as the bottom.
export function sliderPositionForText(text) {
  const db = Number.parseFloat(text);
  if (!Number.isFinite(db)) return 0;
  return Math.min(FADER_POSITIONS - 1, positionForDb(db));
}

// How a level reads on a strip: "-inf" at the bottom of the law.
export function dbLabel(text) {
  const db = Number.parseFloat(text);
  if (!Number.isFinite(db)) return "–";
  if (db <= MIN_DB) return "-∞";
  return (db > 0 ? "+" : "") + formatDb(db);
}
