// SPDX-License-Identifier: MIT
// Measuring with the microphone: the capture's third-octave levels while a
// segment of the file plays from the page's player, each band's energy in
// the capture's last whole period (524288 samples, 11.9 s: a looped segment
// is periodic in it, so that window holds the band's exact energy) against
// the energy the playing segment holds in the same bins. Runs after
// page.js, whose player, file and messages it uses.
//
// The capture is taken by a ScriptProcessorNode: an AudioWorklet's module
// must be loaded from a URL, and the one-file page's Content-Security-Policy
// allows only its own inline scripts (a Blob or data: module is refused),
// while a ScriptProcessorNode needs no module, so one way works from the
// disk, served, and under either policy. Its blocks of 16384 samples
// (0.37 s) ride out the page's own work; a block that comes late (a gap in
// the capture) starts the period over.
'use strict';

const MIC_PERIOD = SEGMENT_SAMPLES;
// The capture kept: four periods, for the sweep's window and its search.
const MIC_RING = 4 * SEGMENT_SAMPLES;
const MIC_BINS = MIC_PERIOD / 2;
const MIC_BLOCK = 16384;
const MIC_FILE_RATE = 44100;
const MIC_UPDATE_MS = 500;
// The way from the player through the chain to the capture, allowed for
// before a reading counts as a whole period of what plays.
const MIC_LATENCY_S = 0.25;
// A noise reading needs this much silence, taken after the last sound's tail.
const MIC_SILENCE_S = 2;
const MIC_TAIL_S = 0.5;
// Feedback: the full band climbing this much over this many readings while
// the same segment plays.
const MIC_FEEDBACK_DB = 6;
const MIC_FEEDBACK_READINGS = 8;

const micStart = document.getElementById('mic-start');
const micStop = document.getElementById('mic-stop');
const micDevice = document.getElementById('mic-device');
const micStatus = document.getElementById('mic-status');
const micMessage = document.getElementById('mic-message');
const micSettings = document.getElementById('mic-settings');
const micChart = document.getElementById('mic-chart');
const micTable = document.getElementById('mic-result');
const micCalibration = document.getElementById('mic-calibration');
const micCalibrationStatus = document.getElementById('mic-calibration-status');
const micSpl = document.getElementById('mic-spl');
const micSplBand = document.getElementById('mic-spl-band');
const micSplSet = document.getElementById('mic-spl-set');

// The bands as bins of the period's transform, from the segment table's
// edges (in Hz to three decimals, a bin being 0.084 Hz wide), and their
// centres and names. Index 0 is the full band.
const micBands = Array.from(document.querySelectorAll('#segments tbody tr'), (row) => {
  const cells = Array.from(row.children, (cell) => cell.textContent.trim());
  const width = MIC_FILE_RATE / MIC_PERIOD;
  const count = cells.length;
  return {
    first: Math.round(Number(cells[count - 2]) / width),
    last: Math.round(Number(cells[count - 1]) / width),
    centre: Number(cells[count - 3]),
    nominal: cells[count - 4],
  };
});

// A complex FFT of MIC_BINS points, radix 2, in place; and the power
// spectrum of a real period from it.
const micFft = (() => {
  const n = MIC_BINS;
  const bits = Math.log2(n);
  const reverse = new Uint32Array(n);
  for (let i = 0; i < n; i++)
    reverse[i] = (reverse[i >> 1] >> 1) | ((i & 1) << (bits - 1));
  const cos = new Float64Array(MIC_PERIOD / 2);
  const sin = new Float64Array(MIC_PERIOD / 2);
  for (let k = 0; k < MIC_PERIOD / 2; k++) {
    cos[k] = Math.cos(2 * Math.PI * k / MIC_PERIOD);
    sin[k] = Math.sin(2 * Math.PI * k / MIC_PERIOD);
  }
  const re = new Float64Array(n);
  const im = new Float64Array(n);
  const power = new Float64Array(MIC_BINS + 1);
  // The last real transform, X_k for k = 0 .. MIC_BINS.
  const xRe = new Float64Array(MIC_BINS + 1);
  const xIm = new Float64Array(MIC_BINS + 1);
  function transform() {
    for (let i = 0; i < n; i++) {
      const j = reverse[i];
      if (j > i) {
        let t = re[i]; re[i] = re[j]; re[j] = t;
        t = im[i]; im[i] = im[j]; im[j] = t;
      }
    }
    for (let size = 2; size <= n; size *= 2) {
      const half = size / 2;
      // The twiddle e^(-2 pi i j / size) is that of bin j * (MIC_PERIOD / size).
      const stride = MIC_PERIOD / size;
      for (let start = 0; start < n; start += size) {
        for (let j = 0; j < half; j++) {
          const wr = cos[j * stride];
          const wi = -sin[j * stride];
          const a = start + j;
          const b = a + half;
          const tr = re[b] * wr - im[b] * wi;
          const ti = re[b] * wi + im[b] * wr;
          re[b] = re[a] - tr;
          im[b] = im[a] - ti;
          re[a] += tr;
          im[a] += ti;
        }
      }
    }
  }
  // |X_k|^2 for k = 0 .. MIC_BINS of x (MIC_PERIOD samples, from `read(i)`;
  // fewer are zeros), by the transform of its even and odd samples as one
  // complex sequence.
  function spectrum(read, length) {
    for (let i = 0; i < n; i++) {
      re[i] = 2 * i < length ? read(2 * i) : 0;
      im[i] = 2 * i + 1 < length ? read(2 * i + 1) : 0;
    }
    transform();
    xRe[0] = re[0] + im[0];
    xIm[0] = 0;
    xRe[MIC_BINS] = re[0] - im[0];
    xIm[MIC_BINS] = 0;
    power[0] = xRe[0] ** 2;
    power[MIC_BINS] = xRe[MIC_BINS] ** 2;
    for (let k = 1; k < n; k++) {
      const zr = re[k];
      const zi = im[k];
      const cr = re[n - k];
      const ci = -im[n - k];
      // Even part (Z_k + conj Z_(n-k)) / 2, odd part (Z_k - conj Z_(n-k)) / 2i.
      const er = (zr + cr) / 2;
      const ei = (zi + ci) / 2;
      const or = (zi - ci) / 2;
      const oi = -(zr - cr) / 2;
      const wr = cos[k];
      const wi = -sin[k];
      const xr = er + or * wr - oi * wi;
      const xi = ei + or * wi + oi * wr;
      xRe[k] = xr;
      xIm[k] = xi;
      power[k] = xr * xr + xi * xi;
    }
    return power;
  }
  // The circular correlation r_m = sum_j a_(j+m) b_j of two periods, a
  // read by `readA` and b given by its transform (bRe, bIm), from the
  // inverse of A conj(B): its even and odd samples as one complex sequence,
  // transformed forward with the conjugate. Returns the lag of the largest
  // |r_m| with r_m, and sum a^2 (by Parseval) for the match's share.
  function correlate(readA, bRe, bIm) {
    spectrum(readA, MIC_PERIOD);
    let energy = xRe[0] ** 2 + xRe[MIC_BINS] ** 2;
    for (let k = 1; k < MIC_BINS; k++)
      energy += 2 * power[k];
    energy /= MIC_PERIOD;
    const pr = new Float64Array(MIC_BINS + 1);
    const pi = new Float64Array(MIC_BINS + 1);
    for (let k = 0; k <= MIC_BINS; k++) {
      pr[k] = xRe[k] * bRe[k] + xIm[k] * bIm[k];
      pi[k] = xIm[k] * bRe[k] - xRe[k] * bIm[k];
    }
    for (let k = 0; k < n; k++) {
      const cr = pr[n - k];
      const ci = -pi[n - k];
      const er = (pr[k] + cr) / 2;
      const ei = (pi[k] + ci) / 2;
      const dr = (pr[k] - cr) / 2;
      const di = (pi[k] - ci) / 2;
      // (D e^(2 pi i k / P)) as the odd part, times i.
      const wr = cos[k];
      const wi = sin[k];
      const or = dr * wr - di * wi;
      const oi = dr * wi + di * wr;
      // Z = E + i O, conjugated for the forward transform.
      re[k] = er - oi;
      im[k] = -(ei + or);
    }
    transform();
    let best = 0;
    let value = 0;
    for (let j = 0; j < n; j++) {
      // z_j conjugated: x_(2j) = Re, x_(2j+1) = -Im, over n = P / 2.
      const even = re[j] / n;
      const odd = -im[j] / n;
      if (Math.abs(even) > Math.abs(value)) {
        value = even;
        best = 2 * j;
      }
      if (Math.abs(odd) > Math.abs(value)) {
        value = odd;
        best = 2 * j + 1;
      }
    }
    return { lag: best, value: value, energy: energy };
  }
  return { spectrum: spectrum, correlate: correlate, re: xRe, im: xIm };
})();

// Each band's energy (index 0: the full band) in a power spectrum.
function micBandSums(power) {
  return micBands.map((band) => {
    let sum = 0;
    for (let k = band.first; k <= band.last; k++)
      sum += power[k];
    return sum;
  });
}

// The capture: a ring of the latest samples, and how many came in all.
const mic = {
  stream: null,
  context: null,
  ownContext: false,
  source: null,
  node: null,
  rate: 0,
  ring: new Float32Array(MIC_RING),
  captured: 0,
  // The capture since here holds no gap.
  unbroken: 0,
  nextTime: -1,
  timer: null,
  // What played at the last reading, and where in the capture it started.
  playing: null,
  heardFrom: 0,
  silentFrom: 0,
  noise: null,
  references: new Map(),
  readings: Array.from({ length: 32 }, () => ({ level: NaN, snr: NaN, provisional: true })),
  fullHistory: [],
  calibration: null,
  splOffset: NaN,
  meterReference: { 0: NaN, 18: NaN },
};

function micSay(kind, message, details) {
  say(kind, message, details, micMessage);
}

const MIC_INSECURE = 'This browser offers no microphone to this page: it was opened over plain http from ' +
  'another machine, which is not a secure origin, and a browser lets only a secure page listen. Open ' +
  'pinkgen.html from the disk, or serve the page on localhost or over https.';
const MIC_REFUSED = 'The browser refused the microphone (permission denied, for this page or for the browser ' +
  'by the system). Allow the microphone for this page in the browser\'s site settings (and for the browser in ' +
  'the system\'s privacy settings), then press Start again.';
const MIC_NONE = 'The browser found no microphone: plug one in (a USB measurement microphone, or an audio ' +
  'interface\'s input), or allow the browser to see it, then press Start again.';
const MIC_BUSY = 'The microphone is there but could not be opened: another program may hold it. Close that ' +
  'program and press Start again.';
const MIC_FEEDBACK = 'The level climbs while nothing changes: the loudspeaker is feeding the microphone back ' +
  '(or a gain is rising). Turn the volume down, or move the microphone, and let the readings settle.';

// What a refusal of getUserMedia means.
function micRefusal(error) {
  const name = error && error.name;
  if (name === 'NotAllowedError' || name === 'SecurityError')
    return MIC_REFUSED;
  if (name === 'NotFoundError' || name === 'OverconstrainedError')
    return MIC_NONE;
  if (name === 'NotReadableError' || name === 'AbortError')
    return MIC_BUSY;
  return 'The microphone could not be started: ' + String(error) + '.';
}

function micShowSettings(settings) {
  micSettings.textContent = '';
  const off = ['echoCancellation', 'noiseSuppression', 'autoGainControl'];
  const names = { echoCancellation: 'echo cancellation', noiseSuppression: 'noise suppression',
                  autoGainControl: 'automatic gain control' };
  const kept = off.filter((key) => settings[key] === true);
  const lines = [
    ['device', settings.label || settings.deviceId || 'the default'],
    ['capture rate', mic.rate + ' Hz' + (settings.sampleRate && settings.sampleRate !== mic.rate ?
      ' (the device runs at ' + settings.sampleRate + ' Hz)' : '')],
    ['processing', kept.length ? 'the browser kept on ' + kept.map((key) => names[key]).join(', ') +
      ': the readings carry it' : 'echo cancellation, noise suppression and gain control off'],
  ];
  for (const [term, value] of lines) {
    const dt = document.createElement('dt');
    dt.textContent = term;
    const dd = document.createElement('dd');
    dd.textContent = value;
    dd.dataset.line = term;
    micSettings.append(dt, dd);
  }
  const notes = [];
  if (kept.length)
    notes.push('The browser would not turn off its ' + kept.map((key) => names[key]).join(' and ') +
               ', which change what the microphone hears: the readings are not the chain\'s alone.');
  if (mic.rate !== MIC_FILE_RATE)
    notes.push('The capture runs at ' + mic.rate + ' Hz, not the file\'s 44100 Hz: the page plays at 44100 Hz, ' +
               'the device resamples, and a period of the capture is not a whole period of the segment, so the ' +
               'readings spread by a few tenths of a dB in the low bands.');
  if (notes.length)
    micSay('bad', notes.join(' '));
}

// The input devices, once the browser names them (after a permission).
async function micListDevices() {
  if (!navigator.mediaDevices || !navigator.mediaDevices.enumerateDevices)
    return;
  const chosen = micDevice.value;
  const devices = (await navigator.mediaDevices.enumerateDevices()).filter((device) => device.kind === 'audioinput');
  micDevice.textContent = '';
  const fallback = new Option('the browser\'s default', '');
  micDevice.add(fallback);
  devices.forEach((device, i) => {
    if (device.deviceId && device.deviceId !== 'default')
      micDevice.add(new Option(device.label || 'input ' + (i + 1), device.deviceId));
  });
  micDevice.value = Array.from(micDevice.options).some((option) => option.value === chosen) ? chosen : '';
}

function micCaptureBlock(event) {
  const data = event.inputBuffer.getChannelData(0);
  // A block later than the one before ends: the capture has a gap.
  const expected = mic.nextTime;
  if (expected >= 0 && Math.abs(event.playbackTime - expected) > 0.5 * data.length / mic.rate)
    mic.unbroken = mic.captured;
  mic.nextTime = event.playbackTime + data.length / mic.rate;
  const at = mic.captured % MIC_RING;
  const first = Math.min(data.length, MIC_RING - at);
  mic.ring.set(data.subarray(0, first), at);
  if (first < data.length)
    mic.ring.set(data.subarray(first), 0);
  mic.captured += data.length;
}

// The last `length` samples of the capture, from the oldest.
function micLatest(length) {
  const start = mic.captured - length;
  return micFrom(start);
}

// The capture from sample `start` on (still in the ring).
function micFrom(start) {
  return (i) => mic.ring[(start + i) % MIC_RING];
}

// The band sums of a segment of the file, as the player plays it.
function micReference(segment) {
  if (!mic.references.has(segment)) {
    const rate = madeFile.getUint32(RATE_OFFSET, true);
    const first = HEADER_BYTES + 2 * segment * (SEGMENT_SAMPLES + rate);
    mic.references.set(segment, micBandSums(micFft.spectrum((i) => madeFile.getInt16(first + 2 * i, true) / SAMPLE_SCALE,
                                                   MIC_PERIOD)));
  }
  return mic.references.get(segment);
}

// The segment that plays (the last started, where several do), or null.
function micPlaying() {
  const playing = Array.from(sources.keys());
  return playing.length ? playing[playing.length - 1] : null;
}

// The calibration file's correction at `hz`: its dB interpolated on a
// logarithmic frequency scale, held flat beyond its ends.
function micCorrection(hz) {
  const points = mic.calibration;
  if (!points || !Number.isFinite(hz))
    return 0;
  if (hz <= points[0][0])
    return points[0][1];
  for (let i = 1; i < points.length; i++) {
    if (hz <= points[i][0]) {
      const [f0, d0] = points[i - 1];
      const [f1, d1] = points[i];
      return d0 + (d1 - d0) * Math.log(hz / f0) / Math.log(f1 / f0);
    }
  }
  return points[points.length - 1][1];
}

// A band's reading from the capture's band sums against the playing
// segment's, corrected by the calibration file, with its SNR against the
// noise reading (none where there is none yet).
function micReading(sums, reference, band, provisional) {
  const correction = micCorrection(micBands[band].centre);
  const level = 10 * Math.log10(sums[band] / reference[band]) - correction;
  const noise = mic.noise ? 10 * Math.log10(mic.noise[band] / reference[band]) - correction : NaN;
  return { level: level, snr: level - noise, provisional: provisional };
}

function micTick() {
  if (!mic.context || mic.sweeping)
    return;
  const playing = micPlaying();
  if (playing !== mic.playing) {
    if (playing === null)
      mic.silentFrom = mic.captured + MIC_TAIL_S * mic.rate;
    mic.playing = playing;
    mic.heardFrom = mic.captured + MIC_LATENCY_S * mic.rate;
    mic.fullHistory = [];
  }
  const from = Math.max(mic.unbroken, playing === null ? mic.silentFrom : mic.heardFrom);
  if (playing === null) {
    // The latest silence, up to a period, as the noise reading.
    const length = Math.min(MIC_PERIOD, mic.captured - from);
    if (length >= MIC_SILENCE_S * mic.rate) {
      const sums = micBandSums(micFft.spectrum(micLatest(length), length));
      // On the scale of a whole period's energy.
      mic.noise = sums.map((sum) => sum * MIC_PERIOD / length);
      micStatus.textContent = 'listening: the noise read in ' + (length / mic.rate).toFixed(1) + ' s of silence';
    } else {
      micStatus.textContent = 'listening: nothing plays';
    }
    return;
  }
  if (!madeFile || mic.captured < MIC_PERIOD)
    return;
  const provisional = mic.captured - from < MIC_PERIOD;
  const sums = micBandSums(micFft.spectrum(micLatest(MIC_PERIOD), MIC_PERIOD));
  const reference = micReference(playing);
  const shown = playing === 0 ? micBands.map((unused, band) => band).slice(1) : [playing];
  for (const band of shown)
    mic.readings[band] = micReading(sums, reference, band, provisional);
  // The full band corrected by the calibration file band by band, as the
  // capture's energy spreads over them.
  let heard = 0;
  let corrected = 0;
  for (let band = 1; band < micBands.length; band++) {
    heard += sums[band];
    corrected += sums[band] * 10 ** (-micCorrection(micBands[band].centre) / 10);
  }
  const full = 10 * Math.log10(sums[0] / reference[0] * corrected / heard);
  mic.fullHistory.push(full);
  if (mic.fullHistory.length > MIC_FEEDBACK_READINGS)
    mic.fullHistory.shift();
  micCheckFeedback();
  micStatus.textContent = provisional ? 'listening: provisional, ' +
    Math.round(100 * (mic.captured - from) / MIC_PERIOD) + ' % of a period heard' : 'listening: a whole period heard';
  micShowReadings(playing, provisional, full);
}

// A full band that rose at every reading, by MIC_FEEDBACK_DB in all.
function micCheckFeedback() {
  const history = mic.fullHistory;
  if (history.length < MIC_FEEDBACK_READINGS)
    return;
  const rising = history.every((level, i) => i === 0 || level > history[i - 1]);
  if (rising && history[history.length - 1] - history[0] >= MIC_FEEDBACK_DB)
    micSay('bad', MIC_FEEDBACK);
}

function micNumber(value) {
  return Number.isFinite(value) ? value.toFixed(2) : '';
}

function micShowReadings(playing, provisional, full) {
  // What a meter's reading ties to: the full band while segment 0 plays,
  // band 18 while segment 18 does.
  if (playing === 0)
    mic.meterReference[0] = full;
  if (playing === 18)
    mic.meterReference[18] = mic.readings[18].level;
  const rows = micTable.tBodies[0].rows;
  const chartRows = [];
  for (let band = 1; band <= 31; band++) {
    const reading = mic.readings[band];
    const row = rows[band - 1];
    row.dataset.levelDb = micNumber(reading.level);
    row.dataset.snrDb = micNumber(reading.snr);
    row.classList.toggle('provisional', reading.provisional && Number.isFinite(reading.level));
    const spl = reading.level + mic.splOffset;
    const cells = row.cells;
    cells[2].textContent = micNumber(reading.level) + (reading.provisional && Number.isFinite(reading.level) ? ' ?' : '');
    cells[3].textContent = micNumber(reading.snr) + (reading.snr < 20 ? ' *' : '');
    cells[4].textContent = Number.isFinite(spl) ? spl.toFixed(1) : '';
    chartRows.push({ segment: String(band), band: String(band), nominal_hz: micBands[band].nominal,
                     level_db: micNumber(reading.level) });
  }
  micTable.dataset.provisional = String(provisional);
  micTable.dataset.playing = String(playing);
  for (const old of micChart.querySelectorAll('svg'))
    old.remove();
  drawChart(chartRows, micChart, 'mic-chart-caption');
}

function micBuildRows() {
  const body = micTable.tBodies[0];
  body.textContent = '';
  for (let band = 1; band <= 31; band++) {
    const row = body.insertRow();
    row.dataset.segment = String(band);
    row.dataset.levelDb = '';
    row.dataset.snrDb = '';
    const head = document.createElement('th');
    head.scope = 'row';
    head.textContent = String(band);
    row.appendChild(head);
    for (const [text, kind] of [[micBands[band].nominal, ''], ['', 'number'], ['', 'number'], ['', 'number']]) {
      const cell = row.insertCell();
      cell.textContent = text;
      if (kind)
        cell.className = kind;
    }
  }
  mic.readings = Array.from({ length: 32 }, () => ({ level: NaN, snr: NaN, provisional: true }));
  mic.meterReference = { 0: NaN, 18: NaN };
  micChart.hidden = true;
}

async function micBegin() {
  clear(micMessage);
  if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia)
    return micSay('bad', MIC_INSECURE);
  micStart.disabled = true;
  micStatus.textContent = 'asking for the microphone';
  const audioConstraints = { echoCancellation: false, noiseSuppression: false, autoGainControl: false,
                             channelCount: 1 };
  if (micDevice.value)
    audioConstraints.deviceId = { exact: micDevice.value };
  let stream;
  try {
    stream = await navigator.mediaDevices.getUserMedia({ audio: audioConstraints, video: false });
  } catch (error) {
    micStart.disabled = false;
    micStatus.textContent = 'off';
    return micSay('bad', micRefusal(error), String(error));
  }
  const track = stream.getAudioTracks()[0];
  const settings = Object.assign({ label: track.label }, track.getSettings());
  // The player's context, so that the capture and what plays share a
  // clock; a browser that will not take a device at another rate into it
  // gets a context at the device's rate.
  try {
    if (!audio)
      audio = new AudioContext({ sampleRate: MIC_FILE_RATE });
    mic.context = audio;
    mic.source = audio.createMediaStreamSource(stream);
  } catch (error) {
    mic.context = new AudioContext(settings.sampleRate ? { sampleRate: settings.sampleRate } : {});
    mic.ownContext = true;
    mic.source = mic.context.createMediaStreamSource(stream);
  }
  mic.context.resume().catch(() => {});
  mic.stream = stream;
  mic.rate = mic.context.sampleRate;
  mic.node = mic.context.createScriptProcessor(MIC_BLOCK, 1, 1);
  mic.node.onaudioprocess = micCaptureBlock;
  mic.source.connect(mic.node);
  // Its output is silence; a node that goes nowhere is not run.
  mic.node.connect(mic.context.destination);
  mic.captured = 0;
  mic.unbroken = 0;
  mic.nextTime = -1;
  mic.playing = undefined;
  mic.noise = null;
  micBuildRows();
  micShowSettings(settings);
  micStop.disabled = false;
  micAll.disabled = false;
  micStatus.textContent = 'listening';
  mic.timer = setInterval(micTick, MIC_UPDATE_MS);
  micListDevices().catch(() => {});
}

function micEnd() {
  micEndSweep();
  if (mic.timer)
    clearInterval(mic.timer);
  mic.timer = null;
  if (mic.node) {
    mic.node.onaudioprocess = null;
    mic.node.disconnect();
  }
  if (mic.source)
    mic.source.disconnect();
  if (mic.stream) {
    for (const track of mic.stream.getTracks())
      track.stop();
  }
  if (mic.ownContext && mic.context)
    mic.context.close();
  Object.assign(mic, { stream: null, context: null, ownContext: false, source: null, node: null });
  micStart.disabled = false;
  micStop.disabled = true;
  micStatus.textContent = 'off';
  micAll.disabled = true;
}

// The sweep: bands 1 to 31 in turn, each looped for a whole period and
// the search's second. Where a band starts in the capture is found by
// matching the capture against the band's own samples, not by the clock:
// a window of a whole period that begins MIC_SEARCH_S after the band was
// started lies inside what the chain returned of it wherever the way
// through the chain takes less than that, and its circular correlation
// with the segment peaks at its offset in the segment's loop. The window's
// reading is the band's. A weak match (the chain lost the band, or took
// longer) is said, and the band left without a reading.
const MIC_SEARCH_S = 1;
const MIC_MATCH = 0.5;
const micAll = document.getElementById('mic-all');
const micAllLabel = micAll.textContent;

function micWait(condition) {
  return new Promise((resolve) => {
    const poll = () => (condition() ? resolve() : setTimeout(poll, 250));
    poll();
  });
}

async function micSweep() {
  if (!madeFile) {
    micSay('bad', 'Make the file first: the sweep plays its bands.');
    return;
  }
  mic.sweeping = true;
  micAll.textContent = 'Stop the sweep';
  micBuildRows();
  micTable.dataset.provisional = 'true';
  const lost = [];
  const rate = madeFile.getUint32(RATE_OFFSET, true);
  for (let band = 1; band <= 31 && mic.sweeping; band++) {
    stopAll();
    playSegment(band);
    const started = mic.captured;
    const from = started + Math.round(MIC_SEARCH_S * mic.rate);
    micStatus.textContent = 'sweeping: band ' + band + ' of 31';
    await micWait(() => !mic.sweeping || mic.captured >= from + MIC_PERIOD);
    if (!mic.sweeping)
      break;
    const first = HEADER_BYTES + 2 * band * (SEGMENT_SAMPLES + rate);
    const sample = (i) => madeFile.getInt16(first + 2 * i, true) / SAMPLE_SCALE;
    let segmentEnergy = 0;
    for (let i = 0; i < MIC_PERIOD; i++)
      segmentEnergy += sample(i) ** 2;
    micFft.spectrum(sample, MIC_PERIOD);
    const segmentRe = Float64Array.from(micFft.re);
    const segmentIm = Float64Array.from(micFft.im);
    const match = micFft.correlate(micFrom(from), segmentRe, segmentIm);
    const share = Math.abs(match.value) / Math.sqrt(match.energy * segmentEnergy);
    const row = micTable.tBodies[0].rows[band - 1];
    // The band's start in the capture, from the offset of the window in its loop.
    const start = from - (MIC_PERIOD - match.lag) % MIC_PERIOD;
    row.dataset.start = String(start);
    row.dataset.match = share.toFixed(3);
    if (share < MIC_MATCH || start < started) {
      lost.push(band);
      continue;
    }
    const sums = micBandSums(micFft.spectrum(micFrom(from), MIC_PERIOD));
    const reference = micReference(band);
    mic.readings[band] = micReading(sums, reference, band, false);
    micShowReadings(band, true, NaN);
  }
  const finished = mic.sweeping;
  micEndSweep();
  if (finished) {
    micTable.dataset.provisional = 'false';
    micStatus.textContent = 'swept: every band read';
    if (lost.length)
      micSay('bad', 'The capture held no clear trace of ' + (lost.length === 1 ? 'band ' : 'bands ') + lost.join(', ') +
             ': the chain lost ' + (lost.length === 1 ? 'it' : 'them') + ', or took longer than ' + MIC_SEARCH_S +
             ' s to return ' + (lost.length === 1 ? 'it' : 'them') + '. Those rows have no reading.');
  }
}

function micEndSweep() {
  if (!mic.sweeping)
    return;
  mic.sweeping = false;
  stopAll();
  micAll.textContent = micAllLabel;
  micStatus.textContent = mic.context ? 'listening: the sweep stopped' : 'off';
  mic.playing = undefined;
}

function micToggleSweep() {
  if (mic.sweeping)
    micEndSweep();
  else
    micSweep().catch((error) => {
      micEndSweep();
      micSay('bad', 'The sweep stopped: ' + String(error) + '.', String(error));
    });
}

// A calibration file: lines of frequency (Hz) and the microphone's
// response (dB), the common text form; other lines (a header, a
// sensitivity line in quotes) are passed over.
async function micLoadCalibration() {
  const file = micCalibration.files[0];
  mic.calibration = null;
  micCalibrationStatus.textContent = '';
  if (!file)
    return;
  const points = [];
  for (const line of (await file.text()).split(/\r?\n/)) {
    const match = /^\s*([0-9.eE+-]+)[\s,;]+([0-9.eE+-]+)/.exec(line);
    if (match && Number.isFinite(Number(match[1])) && Number(match[1]) > 0 && Number.isFinite(Number(match[2])))
      points.push([Number(match[1]), Number(match[2])]);
  }
  points.sort((a, b) => a[0] - b[0]);
  if (points.length < 2) {
    micCalibrationStatus.textContent = file.name + ' holds no lines of frequency and dB: not applied';
    return;
  }
  mic.calibration = points;
  micCalibrationStatus.textContent = file.name + ': ' + points.length + ' points from ' + points[0][0] + ' to ' +
    points[points.length - 1][0] + ' Hz, applied';
}

// The meter's reading for band 18 (or the full band) ties every reading to
// dB SPL: each band's reading plus the same offset.
function micSetSpl() {
  const typed = Number(micSpl.value);
  const reference = mic.meterReference[micSplBand.value];
  if (micSpl.value === '' || !Number.isFinite(typed) || !Number.isFinite(reference)) {
    micSay('bad', 'Play ' + (micSplBand.value === '0' ? 'segment 0' : 'segment 18') + ' with the microphone on, ' +
           'type what the meter reads, and press this again.');
    return;
  }
  mic.splOffset = typed - reference;
  clear(micMessage);
}

// Every control as the page starts (a reload may have restored others).
function micReset() {
  micStart.disabled = false;
  micStop.disabled = true;
  micSplSet.disabled = false;
  micAll.disabled = true;
  micStatus.textContent = 'off';
  micBuildRows();
}

micReset();
micStart.addEventListener('click', () => {
  micBegin().catch((error) => {
    micEnd();
    micSay('bad', 'The microphone could not be started: ' + String(error) + '.', String(error));
  });
});
micStop.addEventListener('click', micEnd);
micAll.addEventListener('click', micToggleSweep);
micCalibration.addEventListener('change', () => micLoadCalibration().catch(() => {}));
micSplSet.addEventListener('click', micSetSpl);
