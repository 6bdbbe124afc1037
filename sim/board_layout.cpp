#include "sim/board_layout.h"

#include "sim/root_files.h"
#include "sim/stub_programs.h"

namespace sim {
namespace {

const char* const kDirectories[] = {"/data/local/tmp", "/mnt/private", "/mnt/usbhost1", "/proc/self", "/sim"};

const char* const kGpioLines[] = {
    "/sys/devices/platform/gpio_sw.4/gpio_sw/PE14/data",  // audio mute
    "/sys/devices/platform/gpio_sw.7/gpio_sw/PE12/data",  // sample-rate family
    "/sys/devices/platform/gpio_sw.8/gpio_sw/PE16/data",  // clock role
    "/sys/devices/platform/gpio_sw.5/gpio_sw/PE0/data",   // surface reset
};

// Bytes 16 to 21 name the default access point ("SIM001").
constexpr const char* kSerial = "ZR56SIMBOARD0000SIM00100\n";
// Everything after the first six bytes is the DSP version.
constexpr const char* kDspVersion = "DSPFW:1.0.7";

constexpr const char* kMountTable =
    "/dev/root / ext4 ro,relatime 0 0\n"
    "tmpfs /dev tmpfs rw,nosuid,relatime,mode=755 0 0\n"
    "proc /proc proc rw,relatime 0 0\n"
    "sysfs /sys sysfs rw,relatime 0 0\n"
    "/dev/mmcblk0p5 /data ext4 rw,nosuid,nodev,noatime 0 0\n"
    "/dev/mmcblk0p3 /mnt/private ext4 ro,relatime 0 0\n";
constexpr const char* kUsbStickMount = "/dev/sda1 /mnt/usbhost1 vfat rw,relatime,fmask=0000,dmask=0000 0 0\n";

// A four-core ARMv7 board; the serial number is the service's CPU identifier.
constexpr const char* kCpuinfoCore =
    "model name\t: ARMv7 Processor rev 5 (v7l)\n"
    "BogoMIPS\t: 48.00\n"
    "Features\t: half thumb fastmult vfp edsp neon vfpv3 tls vfpv4 idiva idivt vfpd32 lpae evtstrm\n"
    "CPU implementer\t: 0x41\n"
    "CPU architecture: 7\n"
    "CPU variant\t: 0x0\n"
    "CPU part\t: 0xc07\n"
    "CPU revision\t: 5\n\n";
constexpr const char* kCpuinfoBoard =
    "Hardware\t: Generic DT based system\n"
    "Revision\t: 0000\n"
    "Serial\t\t: 5a1d3c0e8b4f2a96c17e00000000a5c3\n";

std::string cpuinfo() {
  std::string text;
  for (int core = 0; core < 4; ++core) text += "processor\t: " + std::to_string(core) + "\n" + kCpuinfoCore;
  return text + kCpuinfoBoard;
}

void writeBoardFiles(const SimOptions& options) {
  WriteRootFile(options.root, "/mnt/private/versionId", options.model + ".00.01\n");
  WriteRootFile(options.root, "/mnt/private/serial.txt", kSerial);
  WriteRootFile(options.root, "/mnt/private/dspversion.txt", kDspVersion);
  for (const char* line : kGpioLines) WriteRootFile(options.root, line, "0");
  WriteMountTable(options.root, options.usbStick);
  WriteRootFile(options.root, "/proc/cpuinfo", cpuinfo());
}

// The board's scripts, run by the stub sh; each records its own run as a line
// "<script> ran" in the calls log (the simulated UI application restarts on it).
std::string boardScript(const char* name, const char* purpose) {
  return std::string("#!/bin/sh\n# ") + purpose +
         "\nroot=$(cd \"$(dirname \"$0\")/../../..\" && pwd)\n"
         "printf '%s\\n' '" +
         name + " ran' >> \"$root" + kCallsLog + "\"\nexit 0\n";
}

void writeBoardScripts(const std::string& root) {
  WriteRootFile(root, "/data/local/tmp/restartApp.sh",
                boardScript("restartApp.sh", "Restarts the UI application (and with it the DSP boot)."), 0755);
  WriteRootFile(root, "/data/local/tmp/back.sh", boardScript("back.sh", "Sends the Back key to the UI application."),
                0755);
}

}  // namespace

void WriteMountTable(const std::string& root, bool usbStick) {
  WriteRootFile(root, "/proc/self/mounts", std::string(kMountTable) + (usbStick ? kUsbStickMount : ""));
}

void LayOutBoard(const SimOptions& options) {
  for (const char* dir : kDirectories) MakeRootDir(options.root, dir);
  writeBoardFiles(options);
  writeBoardScripts(options.root);
}

}  // namespace sim
