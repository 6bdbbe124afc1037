// The data-change pipeline every parameter change passes through.
#pragma once

#include <string>
#include <vector>

#include "dsp/records.h"
#include "msg/ui_event.h"

namespace msg {

struct DataChangeEvent {
  std::string Client;       // "/cb", "/android", "/app1", ...
  bool GhostEvent = false;  // made by the service on behalf of another action
  std::string Uikey;        // the key the change came in through
  std::string Key;          // data key; "NULL" means ignore
  std::string Value;
};

// Stores, tells the UI application and the DSP, echoes to MQTT clients.
// Caller holds the mixer-state lock.
void DataChangeEventHandle(const DataChangeEvent& event);

// Zero or one DSP command for the change.
std::vector<dsp::DspCmd> genDspCmdFromDataChange(const DataChangeEvent& event);

// Echo of a data change to every subscribed client but the originator.
void pubSubsDataChangeMsg(const DataChangeEvent& event);

// Echo of a command to every client but the one that sent it.
void pubCommandMsg(const UiEventParsed& event);

// A value from a scene: stored only; the scene loader tells the peers itself.
void RecallData(const std::string& key, const std::string& value);

std::string DescribeDataChange(const DataChangeEvent& event);

}  // namespace msg
