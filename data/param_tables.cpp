// Module tables are written as their data rows per section; the UI alias rows
// are derived from them so that aliases can never drift from their data row.
#include "data/param_tables.h"

#include <string>

#include "data/factory_settings.h"

namespace data {
namespace {

using Rows = std::vector<ParaRow>;

// Gives a row the same section and name on the UI side and the data side; alias() and cross()
// change only the UI side of a copy. sub and para are copied, not moved, because each fills two
// fields. Numbers travel as text, so a field can also be left empty.
ParaRow row(std::string sub, std::string para, std::string def, std::string min, std::string max, std::string coarse,
            std::string fine, std::string format, std::string method, std::string dsp) {
  return {sub, para, sub, para, def, min, max, coarse, fine, format, method, dsp};
}

// On/off parameter: default 0, range 0..1, steps 1, linear.
ParaRow sw(std::string sub, std::string para, std::string format, std::string dsp, std::string def = "0") {
  return row(sub, para, def, "0", "1", "1", "1", format, "linear", dsp);
}

// The same rows shown under another UI section.
Rows alias(const Rows& rows, const std::string& uiSub) {
  // Only uiSub changes, so the copy keeps its data name and DSP number, and a cross() row in it
  // still points at the other section.
  Rows out = rows;
  for (auto& r : out) r.uiSub = uiSub;
  return out;
}

// A UI parameter that stands for a data parameter of another section.
ParaRow cross(const ParaRow& target, std::string uiSub, std::string uiPara) {
  // Unlike alias(), this renames the parameter as well: sendLRGain in the channels' send section
  // is the output fader's row, with data name fader and number 1324.
  ParaRow r = target;
  r.uiSub = std::move(uiSub);
  r.uiPara = std::move(uiPara);
  return r;
}

// Keeps the order of the parts, which counts where two rows name the same data parameter with
// different defaults, as sendLR does in the channel table. The result is a new vector, so a caller
// may assign it to one of its own parts.
Rows concat(std::initializer_list<Rows> parts) {
  Rows out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::string num(int n) { return std::to_string(n); }

// The order must match freqDefaults and switchNum in peqRows, which are read with the same index.
const char* kBands[] = {"Hf", "Hmf", "Lmf", "Lf"};

// Parametric EQ section; channels and buses differ only in the first band's
// default and the switch format.
Rows peqRows(const std::string& switchFormat, const std::string& hfDefault) {
  const char* freqDefaults[] = {"4000", "1000", "200", "60"};
  // DSP number of each band's switch; frequency, gain and Q follow it. Hf takes 81 to 84 and Lf
  // 104 to 107, so the two shelf types added last, 85 and 108, come directly after those bands.
  const int switchNum[] = {81, 88, 96, 104};
  Rows rows{sw("peq", "peqBypass", switchFormat, "80")};
  for (int b = 0; b < 4; ++b) {
    std::string band = std::string("peq") + kBands[b];
    int n = switchNum[b];
    // hfDefault reaches only the first band, Hf; the other three start switched on. Channels pass
    // "1" for it and buses "0".
    rows.push_back(sw("peq", band, switchFormat, num(n), b == 0 ? hfDefault : "1"));
    rows.push_back(
        row("peq", band + "Freq", freqDefaults[b], "20", "20000", "0.03", "0.003", "float", "mlog", num(n + 1)));
    rows.push_back(row("peq", band + "Gain", "0", "-18", "18", "1.0", "0.1", "float", "linear", num(n + 2)));
    rows.push_back(row("peq", band + "Q", "3", "0.5", "10", "0.1", "0.05", "float", "linear", num(n + 3)));
  }
  rows.push_back(sw("peq", "lowShelfType", "int", "108"));
  rows.push_back(sw("peq", "highShelfType", "int", "85"));
  return rows;
}

ParaRow sendGain(int n, int dsp) {
  return row("send", "sendBus" + num(n) + "Gain", "-76", "-76", "10", "0.1", "0.1", "float", "linear", num(dsp));
}

ParaRow pan(std::string sub, std::string para, std::string format, int dsp) {
  return row(sub, para, "0", "-100", "100", "2", "2", format, "linear", num(dsp));
}

ParaRow fader(const std::string& def, const std::string& coarse) {
  // Channels, buses and VCAs share number 1324 and differ in default and coarse step: -76 and 0.1
  // for the first two, 0 and 1 for VCAs. The module number in the high half of the full DSP number
  // tells them apart.
  return row("output", "fader", def, "-76", "10", coarse, "0.1", "float", "linear", "1324");
}

// Sends to the stereo buses 5..8; channels pan bus 5 as float and 6..8 as int.
Rows stereoSends(bool channel) {
  Rows rows;
  for (int n = 5; n <= 8; ++n) {
    // Each bus has a block of eight numbers and uses the first four: switch, gain, pre and pan.
    // Bus 5 starts at 680 and bus 8 at 704, so the pan of bus 8 is 707.
    const int base = 680 + 8 * (n - 5);
    const std::string bus = "sendBus" + num(n);
    const std::string switchFormat = channel ? "int" : "float";
    rows.push_back(sw("send", bus, switchFormat, num(base)));
    rows.push_back(sendGain(n, base + 1));
    rows.push_back(sw("send", bus + "Pre", switchFormat, num(base + 2)));
    rows.push_back(pan("send", bus + "Pan", (channel && n > 5) ? "int" : "float", base + 3));
  }
  return rows;
}

Rows numbered(const std::string& sub, const std::string& prefix, int count, int firstDsp) {
  Rows rows;
  // Consecutive numbers: six vca rows from 1288 end at 1293, two mg rows from 1304 end at 1305.
  for (int i = 1; i <= count; ++i) rows.push_back(sw(sub, prefix + num(i), "int", num(firstDsp + i - 1)));
  return rows;
}

Rows uiRows(const std::string& name, const std::string& colorMax) {
  // Filled by position, so the twelve texts must stay in the field order of ParaRow. The name row
  // has a default but no range, steps or DSP number.
  ParaRow nameRow{"ui", "name", "ui", "name", name, "", "", "", "", "string", "linear", ""};
  return {nameRow, row("ui", "color", "0", "0", colorMax, "1", "1", "string", "linear", "")};
}

Rows buildChPara() {
  const Rows input{
      sw("input", "reverse", "int", "0"),
      sw("input", "sum", "int", "1"),
      sw("input", "mute", "int", "2"),
      sw("input", "delay", "int", "8"),
      row("input", "delayTime", "0", "0", "200", "1.0", "0.1", "float", "linear", "9"),
      sw("input", "hpf", "int", "16"),
      row("input", "hpfFreq", "16", "16", "400", "0.0139794", "0.00139794", "float", "mlog", "17"),
      row("input", "trimL", "0", "-20", "20", "1.0", "0.1", "float", "linear", "24"),
      row("input", "trimR", "0", "-20", "20", "1.0", "0.1", "float", "linear", "25"),
      sw("input", "trim", "int", "26"),
      row("input", "insertSlot1", "off", "0", "8", "1", "1", "string", "linear", "1325"),
      sw("input", "48v", "int", "-1"),
  };
  const Rows dynamic{
      row("dynamic", "sideChainSource", "0", "0", "24", "1", "1", "int", "linear", "32"),
      sw("dynamic", "dynamicBypass", "int", "33"),
      sw("dynamic", "gate", "int", "40"),
      row("dynamic", "gateThold", "-80", "-80", "0", "1.0", "0.1", "float", "linear", "41"),
      row("dynamic", "gateHold", "2", "2", "2000", "10.0", "1.0", "float", "linear", "42"),
      row("dynamic", "gateAttack", "3", "0.5", "100", "1.0", "0.1", "float", "linear", "43"),
      row("dynamic", "gateRelease", "350", "2", "2000", "10.0", "1.0", "float", "linear", "44"),
      row("dynamic", "gateDepth", "-80", "-80", "0", "1.0", "0.1", "float", "linear", "45"),
      sw("dynamic", "comp", "", "64"),
      row("dynamic", "compThold", "-20", "-80", "0", "1.0", "0.1", "float", "linear", "65"),
      row("dynamic", "compRatio", "1.3", "1", "20", "1.0", "0.1", "float", "linear", "66"),
      row("dynamic", "compAttack", "25", "0.5", "100", "1.0", "0.1", "float", "linear", "67"),
      row("dynamic", "compRelease", "350", "20", "5000", "10.0", "1.0", "float", "linear", "68"),
      row("dynamic", "compGain", "0", "-12", "12", "1.0", "0.1", "float", "linear", "69"),
  };
  const Rows peq = peqRows("int", "1");
  const ParaRow outputFader = fader("-76", "0.1");
  const ParaRow sendLR = sw("send", "sendLR", "int", "1192", "1");

  Rows send;
  for (int n = 1; n <= 4; ++n) {
    // Buses 1 to 4 start at 168, 176, 184 and 192 and take switch, gain and pre. They have no pan
    // row, unlike the stereo buses appended next.
    const int base = 168 + 8 * (n - 1);
    send.push_back(sw("send", "sendBus" + num(n), "int", num(base)));
    send.push_back(sendGain(n, base + 1));
    send.push_back(sw("send", "sendBus" + num(n) + "Pre", "int", num(base + 2)));
  }
  send = concat({send, stereoSends(true)});
  // The first sendLR row says 0; every later alias row says 1, and the later row wins.
  ParaRow firstSendLR = sendLR;
  // Changes a copy, because sendLR itself is used again for the output section with its default of
  // 1.
  firstSendLR.def = "0";
  send.push_back(firstSendLR);
  // A channel has no separate gain for its LR send: this UI parameter is the output fader, 1324.
  // Number 1193, which the bus table uses for sendLRGain, does not occur here.
  send.push_back(cross(outputFader, "send", "sendLRGain"));
  send.push_back(sw("send", "sendLRPre", "int", "1194"));
  send.push_back(pan("send", "sendLRPan", "float", 1195));
  Rows sendTiny = alias(send, "sendTiny");
  // The alias copied the 0 of firstSendLR, so it is set back to 1. Testing dataPara finds just
  // that row, since the sendLRGain row has data name fader.
  for (auto& r : sendTiny)
    if (r.dataPara == "sendLR") r.def = "1";

  const Rows vca = numbered("vca", "vca", 6, 1288);
  const Rows mg = numbered("mg", "mg", 2, 1304);
  // cross() leaves the data section of sendLR as it was, so output and outputTiny show the same
  // parameter as send does, with default 1.
  const Rows output{sw("output", "mute", "int", "1322"), sw("output", "solo", "int", "1323"), outputFader,
                    sw("output", "link", "int", "-1"), cross(sendLR, "output", "sendLR")};
  const Rows ui = uiRows("CH", "9");

  // send has to come before sendTiny and output: its sendLR row alone has default 0, and the rows
  // after it bring 1.
  return concat({input, alias(input, "inputTiny"), dynamic, peq, send, vca, mg, alias(dynamic, "dynamicTiny"),
                 alias(peq, "peqTiny"), alias(peq, "peqKnob"), sendTiny, alias(vca, "vcaTiny"), alias(mg, "mgTiny"),
                 output, alias(output, "outputTiny"), ui, alias(ui, "uiTiny")});
}

// Built like the channel table, with other content: no dynamics, no sends to buses 1 to 4, send
// switches in float format, and a gain row of its own for the LR send.
Rows buildBusPara() {
  // The first insert-slot rows carry only their default; the alias rows the full set.
  const ParaRow slot1 = row("input", "insertSlot1", "off", "0", "8", "1", "1", "string", "linear", "1325");
  ParaRow slot2 = slot1;
  slot2.uiPara = slot2.dataPara = "insertSlot2";
  // Takes the row by value, so slot1 and slot2 are still complete when inputTiny uses them below.
  auto defaultOnly = [](ParaRow r) {
    r.min = r.max = r.coarse = r.fine = r.format = r.method = r.dspPara = "";
    return r;
  };
  const Rows delay{sw("input", "delay", "float", "8"),
                   row("input", "delayTime", "0", "0", "200", "1.0", "0.1", "float", "linear", "9")};
  const Rows input = concat({delay, {defaultOnly(slot1), defaultOnly(slot2)}});
  // Built from the full slot rows and not as an alias of input, whose slot rows have been blanked;
  // the delay rows are the same in both.
  const Rows inputTiny = alias(concat({delay, {slot1, slot2}}), "inputTiny");

  const Rows peq = peqRows("float", "0");
  const ParaRow sendLR = sw("send", "sendLR", "float", "1192");
  const ParaRow sendLRGain = row("send", "sendLRGain", "-76", "-76", "10", "0.1", "0.1", "float", "linear", "1193");
  const Rows send =
      concat({stereoSends(false),
              {sendLR, sendLRGain, sw("send", "sendLRPre", "float", "1194"), pan("send", "sendLRPan", "float", 1195)}});
  const Rows vca = numbered("vca", "vca", 6, 1288);
  const Rows mg = numbered("mg", "mg", 2, 1304);
  const Rows output{sw("output", "sum", "float", "1320"),
                    pan("output", "pan", "float", 1321),
                    sw("output", "mute", "float", "1322"),
                    sw("output", "solo", "float", "1323"),
                    fader("-76", "0.1"),
                    cross(sendLR, "output", "sendLR"),
                    cross(sendLRGain, "output", "sendLRGain")};
  const Rows ui = uiRows("BUS", "9");

  return concat({input, inputTiny, peq, alias(peq, "peqTiny"), alias(peq, "peqKnob"), send, alias(send, "sendTiny"),
                 vca, alias(vca, "vcaTiny"), mg, alias(mg, "mgTiny"), output, alias(output, "outputTiny"), ui,
                 alias(ui, "uiTiny")});
}

Rows buildVcaPara() {
  // The fader starts at 0, not at -76 as in the channel and bus tables.
  const Rows output{fader("0", "1"), sw("output", "mute", "float", "1322")};
  const Rows ui{{"ui", "name", "ui", "name", "DCA", "-76", "10", "1", "0.1", "string", "linear", ""},
                row("ui", "color", "0", "0", "1", "1", "1", "string", "linear", "")};
  return concat({output, alias(output, "outputTiny"), ui, alias(ui, "uiTiny")});
}

// Shelf filters shared by reverb, modulation and delay; numbered from firstDsp.
Rows shelfRows(const std::string& fx, int firstDsp) {
  // Takes four numbers in a row: 4 to 7 for reverb, 20 to 23 for modulation and 36 to 39 for
  // delay.
  return {row(fx, fx + "LsFreq", "100", "20", "200", "0.010000", "0.001000", "float", "mlog", num(firstDsp)),
          row(fx, fx + "LsGain", "0", "-18", "18", "1", "0.1", "float", "linear", num(firstDsp + 1)),
          row(fx, fx + "HsFreq", "6300", "1500", "15000", "0.010000", "0.001000", "float", "mlog", num(firstDsp + 2)),
          row(fx, fx + "HsGain", "0", "-18", "18", "1", "0.1", "float", "linear", num(firstDsp + 3))};
}

ParaRow fxLink(const std::string& fx, int dsp) {
  // The link row opens each effect's block of numbers, at 0, 16, 32 and 64. Its default is the
  // text "off", which lies outside the range 0 to 31.
  return row(fx, fx + "Link", "off", "0", "31", "", "", "string", "", num(dsp));
}

// The four kinds in one effect slot share a module number in DspModuleNumber, so their parameter
// numbers must not overlap: reverb uses 0 to 9, modulation 16 to 26, delay 32 to 44 and geq 64 to
// 97. A new row has to fit into the gap after its kind.
Rows buildFxPara() {
  const Rows reverbShelf = shelfRows("reverb", 4);
  const Rows reverb = concat({{fxLink("reverb", 0), sw("reverb", "reverbBypass", "float", "1"),
                               row("reverb", "reverbType", "0", "0", "6", "1", "1", "float", "", "2"),
                               row("reverb", "reverbDryWet", "100", "0", "100", "1", "1", "float", "linear", "3")},
                              reverbShelf,
                              {row("reverb", "reverbPreDelayTime", "0", "0", "100", "1", "1", "float", "linear", "8"),
                               row("reverb", "reverbTime", "50", "0", "100", "1", "1", "float", "linear", "9")}});

  const Rows modShelf = shelfRows("modulation", 20);
  const Rows modulation =
      concat({{fxLink("modulation", 16), sw("modulation", "modulationBypass", "float", "17"),
               row("modulation", "modulationType", "0", "0", "8", "", "", "float", "", "18"),
               row("modulation", "modulationDryWet", "100", "0", "100", "1", "1", "float", "linear", "19")},
              modShelf,
              {row("modulation", "modulationSpeed", "100", "50", "200", "10", "1", "float", "linear", "24"),
               row("modulation", "modulationIntensity", "100", "50", "200", "10", "1", "float", "linear", "25"),
               row("modulation", "modulationPreDelayTime", "0", "0", "100", "1", "0.1", "float", "linear", "26")}});

  const Rows delayShelf = shelfRows("delay", 36);
  const Rows delay = concat({{fxLink("delay", 32), sw("delay", "delayBypass", "float", "33"),
                              row("delay", "delayType", "0", "0", "6", "", "", "float", "", "34"),
                              row("delay", "delayDreWet", "100", "0", "100", "1", "1", "float", "linear", "35")},
                             delayShelf,
                             {row("delay", "delayFactor", "8", "0", "13", "1", "1", "float", "linear", "40"),
                              row("delay", "delayTempo", "80", "40", "240", "1", "1", "float", "linear", "41"),
                              row("delay", "delayTap", "80", "40", "240", "1", "1", "float", "linear", "42"),
                              row("delay", "delayFeedback", "0", "0", "90", "10", "1", "float", "linear", "43"),
                              row("delay", "delayTime", "1", "0", "2000", "10", "1", "float", "linear", "44")}});

  Rows geq{fxLink("geq", 64), sw("geq", "geqBypass", "float", "65"),
           row("geq", "geqMode", "0", "0", "2", "1", "1", "float", "linear", "66")};
  for (int n = 1; n <= 31; ++n)
    geq.push_back(row("geq", "geqGain" + num(n), "0", "-18", "18", "0.1", "0.1", "float", "linear", num(66 + n)));

  // Only the shelf rows get a Tiny copy, which is why they are kept in variables of their own,
  // used inside the effect and again here.
  return concat({reverb, alias(reverbShelf, "reverbTiny"), modulation, alias(modShelf, "modulationTiny"), delay,
                 alias(delayShelf, "delayTiny"), geq});
}

ParaRow plain(std::string sub, std::string para, std::string def, std::string min, std::string max, std::string coarse,
              std::string fine, std::string method, int dsp) {
  return row(sub, para, def, min, max, coarse, fine, "float", method, num(dsp));
}

Rows buildMonitorPara() {
  Rows rows{plain("osc", "on", "0", "0", "1", "1", "1", "linear", 0),
            plain("osc", "type", "0", "0", "2", "1", "1", "linear", 1),
            plain("osc", "level", "-30", "-76", "0", "1", "0.1", "linear", 2),
            plain("osc", "freq", "1000", "10", "20000", "0.0130103", "0.00130103", "mlog", 3)};
  // Buses 1 to 4 get 8 to 11 and buses 5 to 8 get 64 to 67: for n = 5, 59 + 5 = 64.
  for (int n = 1; n <= 8; ++n)
    rows.push_back(plain("osc", "bus" + num(n), "0", "0", "1", "1", "1", "linear", n <= 4 ? 7 + n : 59 + n));
  rows.push_back(plain("osc", "masterL", "0", "0", "1", "1", "1", "linear", 128));
  rows.push_back(plain("osc", "masterR", "0", "0", "1", "1", "1", "linear", 129));
  rows.push_back(plain("monitor", "level", "-20", "-76", "0", "1", "0.1", "linear", 130));
  rows.push_back(plain("monitor", "mute", "0", "0", "1", "1", "1", "linear", 131));
  rows.push_back(plain("solo", "afl", "1", "0", "1", "1", "1", "linear", 136));
  rows.push_back(plain("solo", "aflTrim", "-20", "-76", "0", "1", "0.1", "linear", 137));
  return rows;
}

Rows buildDspSysPara() {
  // masterMute is the one switch here that starts at 1.
  return {plain("bus8Lpf", "on", "0", "0", "1", "1", "1", "linear", 0),
          plain("bus8Lpf", "freq", "80", "40", "200", "0.0039794", "0.00039794", "mlog", 1),
          plain("lrHpf", "on", "0", "0", "1", "1", "1", "linear", 2),
          plain("lrHpf", "freq", "80", "40", "200", "0.0039794", "0.00039794", "mlog", 3),
          plain("default", "masterMute", "1", "0", "1", "1", "1", "linear", 4),
          plain("default", "recLevel", "0", "-20", "20", "1", "0.1", "linear", 5),
          plain("mg", "mg1", "0", "0", "1", "1", "1", "linear", 32),
          plain("mg", "mg2", "0", "0", "1", "1", "1", "linear", 33)};
}

std::vector<SysRow> buildCommandSysPara() {
  std::vector<SysRow> rows;
  // recall is empty unless given, so in this table only the user slots and the buttons carry
  // "true".
  auto add = [&](std::string sub, std::string para, std::string init, std::string format, std::string recall = "") {
    rows.push_back({std::move(sub), std::move(para), std::move(init), std::move(format), std::move(recall)});
  };
  for (const char* p : {"serviceVer", "cbVer", "bridgeVer", "dspVer", "apSsid"}) add("default", p, "", "str");
  // Read once while the table is built, so a change to the environment variable after that does
  // not reach this default.
  add("default", "apPwd", FactoryApPassword(), "str");
  add("default", "wifiMode", "0", "str");
  add("default", "sampleRate", "48", "str");
  add("default", "delayUnit", "ms", "str");
  add("default", "bright", "5", "int");
  // Per bus: a scene recall leaves the sends to it as they are ("1").
  for (int n = 1; n <= 8; ++n) add("default", "sendsSafeBus" + num(n), "0", "int");
  for (const char* p : {"shutdown", "syncData", "softSync"}) add("default", p, "", "");
  add("default", "usbMassStorageStat", "false", "str");

  add("ui", "encoderBind", "", "str");
  add("ui", "encoderUnBind", "", "str");
  add("ui", "switchLayer", "in1", "str");
  for (const char* p : {"select", "copy", "paste"}) add("ui", p, "", "str");
  add("ui", "setupPage", "off", "str");
  add("ui", "geqBind", "", "int");
  add("ui", "lock", "", "int");
  add("ui", "unLock", "", "");
  add("ui", "inputMeterStat", "pre", "str");
  add("ui", "outputMeterStat", "pre", "str");

  for (int n = 1; n <= 16; ++n) add("user", "slot" + num(n), "ch" + num(n), "str", "true");
  add("button", "a", "routing", "str", "true");
  add("button", "b", "meter", "str", "true");
  add("button", "c", "scene", "str", "true");
  add("button", "d", "recorder", "str", "true");

  for (const char* lib : {"peqLib", "dynamicLib", "reverbLib", "geqLib", "delayLib", "modulationLib"}) {
    for (int n = 1; n <= 16; ++n) add(lib, "name" + num(n), "", "str");
    // The comparison goes through std::string because lib is a const char*, and == on two pointers
    // would compare addresses, not text. The int format applies to load and save; the names stay
    // "str".
    const std::string format = std::string(lib) == "geqLib" ? "int" : "str";
    add(lib, "load", "", format);
    add(lib, "save", "", format);
  }
  for (const char* p : {"load", "save", "new", "delete", "up", "down", "copy", "rename", "export", "import",
                        "getCurrent", "get", "getPack", "sync"})
    add("scene", p, "", "str");
  return rows;
}

std::vector<RoutingRow> buildCommandRoutingPara() {
  // Written out because add() below sets recall to "true" in its rows; here it is empty, and the
  // number is -1.
  std::vector<RoutingRow> rows{{"preset", "reset", "", "str", "", "-1"}, {"preset", "sync", "", "str", "", "-1"}};
  auto add = [&](std::string sub, std::string para, std::string init, int dsp) {
    rows.push_back({std::move(sub), std::move(para), std::move(init), "str", "true", num(dsp)});
  };
  for (int n = 1; n <= 4; ++n) add("localOut", "out" + num(n), "bus" + num(n), n - 1);
  add("localOut", "out5", "bus5L", 4);
  add("localOut", "out6", "bus5R", 5);
  add("localOut", "out7", "masterL", 6);
  add("localOut", "out8", "masterR", 7);
  add("localOut", "spdifL", "masterL", 8);
  add("localOut", "spdifR", "masterR", 9);
  add("localOut", "usbL", "masterL", 10);
  add("localOut", "usbR", "masterR", 11);
  // The outputs above end at 11, so exOut1 to exOut16 take 12 to 27. The inputs start at 64: ch1
  // to ch16 take 64 to 79 and the stereo inputs 80 to 83, which leaves 28 to 63 unused in this
  // table.
  for (int n = 1; n <= 16; ++n) add("exOut", "exOut" + num(n), "ch" + num(n), 11 + n);
  for (int n = 1; n <= 16; ++n) add("input", "ch" + num(n), "in" + num(n), 63 + n);
  add("input", "st1L", "spdifL", 80);
  add("input", "st1R", "spdifR", 81);
  add("input", "st2L", "usbL", 82);
  add("input", "st2R", "usbR", 83);
  return rows;
}

}  // namespace

// The tables are built during static initialisation, in this order. A static object in another
// source file must not read them in its own initialiser, since the order between source files is
// not fixed.
const std::vector<ParaRow> ChPara = buildChPara();
const std::vector<ParaRow> BusPara = buildBusPara();
const std::vector<ParaRow> vcaPara = buildVcaPara();
const std::vector<ParaRow> fxPara = buildFxPara();
const std::vector<ParaRow> monitorPara = buildMonitorPara();
const std::vector<ParaRow> dspSysPara = buildDspSysPara();
const std::vector<SysRow> commandSysPara = buildCommandSysPara();
const std::vector<RoutingRow> CommandRoutingPara = buildCommandRoutingPara();
const std::vector<SysRow> recorderPara{{"stat", "play", "idle", "str", ""},
                                       {"stat", "record", "idle", "str", ""},
                                       {"music", "current", "0", "int", ""},
                                       {"transport", "mode", "loopAll", "str", "true"}};
// Each entry is "/_section/name" of a row in ChPara. Nothing ties these texts to the table at
// compile time, so renaming such a row means changing it here too.
const std::vector<std::string> chLinkExcludeManifest{"/_send/sendLRPan", "/_input/48v",   "/_input/insertSlot1",
                                                     "/_ui/name",        "/_output/link", "/_dynamic/sideChainSource"};

}  // namespace data
