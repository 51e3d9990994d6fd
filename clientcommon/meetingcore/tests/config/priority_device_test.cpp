#include "clientcommon/meetingcore/config/priority_device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clientcommon/meetingcore/tests/config/config_test_support.h"

namespace {

using configtest::ReadAll;
using configtest::TempFolder;
using configtest::WriteAll;

TEST(PriorityDevice, ReadsKindsInOrderAndStopsAtAGap) {
  TempFolder dir;
  const std::string path = dir.File("DevPriorlist.xml");
  WriteAll(path,
           "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Root><PriorityItem>"
           "<Camera_0>HD Cam</Camera_0><Camera_2>Lost Cam</Camera_2>"
           "<Speaker_0>Spk A</Speaker_0><Speaker_1></Speaker_1><Speaker_2>Spk C</Speaker_2>"
           "<Microphone_0>Mic A</Microphone_0><Microphone_1>Mic B</Microphone_1>"
           "</PriorityItem></Root>");
  PriorityDevice list;
  ASSERT_TRUE(list.LoadFromFile(path.c_str()));
  ASSERT_EQ(list.GetCount(), 4);
  struct Want {
    PriorityDevice::Type type;
    const char* name;
  };
  const Want want[] = {{PriorityDevice::kMicrophone, "Mic A"},
                       {PriorityDevice::kMicrophone, "Mic B"},
                       {PriorityDevice::kSpeaker, "Spk A"},
                       {PriorityDevice::kCamera, "HD Cam"}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(list.GetDeviceType(i), want[i].type) << i;
    EXPECT_STREQ(list.GetDeviceName(i), want[i].name) << i;
  }
  EXPECT_EQ(list.GetDeviceType(4), PriorityDevice::kNone);
  EXPECT_EQ(list.GetDeviceType(-1), PriorityDevice::kNone);
  EXPECT_EQ(list.GetDeviceName(4), nullptr);
}

TEST(PriorityDevice, MissingFileIsCreatedEmpty) {
  TempFolder dir;
  const std::string path = dir.File("DevPriorlist.xml");
  PriorityDevice list;
  ASSERT_TRUE(list.LoadFromFile(path.c_str()));
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_NE(ReadAll(path).find("<Root"), std::string::npos);
  EXPECT_FALSE(PriorityDevice().LoadFromFile(nullptr));
}

// The machine's devices, answered by the look-up rules of the AV data
// container.
class Machine : public IPriorityDeviceLookup {
 public:
  std::vector<std::string> capture{"USB Mic", "Built-in Microphone"};
  std::vector<std::string> play{"Speakers", "HDMI Output"};
  std::vector<meetingcore::CameraName> cameras{{7, L"Integrated Camera (04f2:b6dd)"},
                                               {9, L"Logitech HD Webcam C270"}};
  int GetAudioDeviceIndexByName(const std::string& name, bool is_capture) override {
    return meetingcore::AudioDeviceIndexByName(is_capture ? capture : play, name);
  }
  int GetDeviceIDByName(const std::wstring& name) override {
    return meetingcore::CameraIdByName(cameras, name);
  }
};

TEST(PriorityDevice, MatchingIsExactForAudioAndPartialForCameras) {
  struct Case {
    const char* what;
    std::vector<PriorityDevice::Item> items;
    PriorityDevice::Type type;
    int want;
  };
  using T = PriorityDevice;
  const Case cases[] = {
      {"exact microphone", {{T::kMicrophone, "Built-in Microphone"}}, T::kMicrophone, 1},
      {"part of a microphone name", {{T::kMicrophone, "Built-in"}}, T::kMicrophone, -1},
      {"microphone case differs", {{T::kMicrophone, "usb mic"}}, T::kMicrophone, -1},
      {"first present wins", {{T::kMicrophone, "Absent"}, {T::kMicrophone, "USB Mic"}}, T::kMicrophone, 0},
      {"speaker", {{T::kMicrophone, "HDMI Output"}, {T::kSpeaker, "HDMI Output"}}, T::kSpeaker, 1},
      {"speaker name among microphones only", {{T::kSpeaker, "USB Mic"}}, T::kSpeaker, -1},
      {"camera by part of its name", {{T::kCamera, "C270"}}, T::kCamera, 9},
      {"camera whole name", {{T::kCamera, "Integrated Camera (04f2:b6dd)"}}, T::kCamera, 7},
      {"camera case differs", {{T::kCamera, "c270"}}, T::kCamera, -1},
      {"camera list order", {{T::kCamera, "Nope"}, {T::kCamera, "Camera"}}, T::kCamera, 7},
      {"type none", {{T::kMicrophone, "USB Mic"}}, T::kNone, -1},
      {"empty list", {}, T::kMicrophone, -1},
      {"other kinds skipped", {{T::kCamera, "USB Mic"}}, T::kMicrophone, -1},
  };
  Machine machine;
  for (const Case& k : cases) {
    PriorityDevice list;
    for (const auto& item : k.items) list.AddPriorItem(item.type, item.name);
    EXPECT_EQ(meetingcore::FindOnePriorityDevice(&list, k.type, machine), k.want) << k.what;
  }
  EXPECT_EQ(meetingcore::FindOnePriorityDevice(nullptr, T::kMicrophone, machine), -1);
}

}  // namespace
