// Frequency response of the EQs as biquad sections (the usual audio-EQ
// cookbook peaking and shelving filters), evaluated on the unit circle. The
// curves the page draws are the sum, in dB, of the sections' magnitudes.

export const DEFAULT_SAMPLE_RATE = 48000;
export const MIN_FREQ = 20;
export const MAX_FREQ = 20000;
export const GAIN_RANGE_DB = 18;

// {b0, b1, b2, a0, a1, a2} of one section; type "peak", "lowShelf" or "highShelf".
export function biquad(type, freq, gainDb, q, sampleRate) {
  const A = Math.pow(10, gainDb / 40);
  const w0 = (2 * Math.PI * freq) / sampleRate;
  const cos = Math.cos(w0);
  const alpha = Math.sin(w0) / (2 * q);
  if (type === "peak") {
    return { b0: 1 + alpha * A, b1: -2 * cos, b2: 1 - alpha * A, a0: 1 + alpha / A, a1: -2 * cos, a2: 1 - alpha / A };
  }
  const root = 2 * Math.sqrt(A) * alpha;
  if (type === "lowShelf") {
    return {
      b0: A * (A + 1 - (A - 1) * cos + root),
      b1: 2 * A * (A - 1 - (A + 1) * cos),
      b2: A * (A + 1 - (A - 1) * cos - root),
      a0: A + 1 + (A - 1) * cos + root,
      a1: -2 * (A - 1 + (A + 1) * cos),
      a2: A + 1 + (A - 1) * cos - root,
    };
  }
  if (type === "highShelf") {
    return {
      b0: A * (A + 1 + (A - 1) * cos + root),
      b1: -2 * A * (A - 1 + (A + 1) * cos),
      b2: A * (A + 1 + (A - 1) * cos - root),
      a0: A + 1 - (A - 1) * cos + root,
      a1: 2 * (A - 1 - (A + 1) * cos),
      a2: A + 1 - (A - 1) * cos - root,
    };
  }
  throw new Error(`unknown filter type ${type}`);
}

// |H| in dB at one frequency, given cos/sin of w and 2w there: numerator
// and denominator as polynomials in e^-jw.
function magnitudeDbAt(c, c1, s1, c2, s2) {
  const nr = c.b0 + c.b1 * c1 + c.b2 * c2;
  const ni = c.b1 * s1 + c.b2 * s2;
  const dr = c.a0 + c.a1 * c1 + c.a2 * c2;
  const di = c.a1 * s1 + c.a2 * s2;
  return 10 * Math.log10((nr * nr + ni * ni) / (dr * dr + di * di));
}

// Sections of bands {type, freq, gain, q, on}; bands that are off add nothing.
export function sections(bands, sampleRate) {
  return bands.filter((b) => b.on).map((b) => biquad(b.type, b.freq, b.gain, b.q, sampleRate));
}

// cos/sin of w and 2w at freq: all that the sections need of the frequency.
export function unitCircle(freq, sampleRate) {
  const w = (2 * Math.PI * freq) / sampleRate;
  return [Math.cos(w), Math.sin(w), Math.cos(2 * w), Math.sin(2 * w)];
}

// The summed response in dB at a point of unitCircle().
export function responseDbAt(sectionList, [c1, s1, c2, s2]) {
  let sum = 0;
  for (const c of sectionList) sum += magnitudeDbAt(c, c1, s1, c2, s2);
  return sum;
}

export const responseDb = (sectionList, freq, sampleRate) => responseDbAt(sectionList, unitCircle(freq, sampleRate));

// The graphic EQ's 31 bands: third-octave centres, each a peaking section
// one third of an octave wide.
export const GEQ_FREQS = [20, 25, 31.5, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630, 800,
  1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000];
export const GEQ_Q = Math.sqrt(Math.pow(2, 1 / 3)) / (Math.pow(2, 1 / 3) - 1);

export const geqBands = (gains) => GEQ_FREQS.map((freq, i) => ({ type: "peak", freq, gain: gains[i], q: GEQ_Q, on: gains[i] !== 0 }));

// The service's sample rate key holds kHz ("48", "44.1").
export function sampleRateOf(text) {
  const khz = Number.parseFloat(text);
  return Number.isFinite(khz) && khz >= 8 && khz <= 192 ? khz * 1000 : DEFAULT_SAMPLE_RATE;
}
