#include "Client/public_zodivi/ZODivi/wmultiavmp/auto_adjust_param.h"

#include <tinyxml.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Client/public_zodivi/ZODivi/avqostransfer/avqos_file.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/mt_log.h"
#include "baselib/wfile_helpers.h"

namespace wmultiavmp {
namespace {

constexpr AVGoodCond kAudioGood = {0, 10, 0, 2, 15, 5, 100, 1.0};
constexpr AVGoodCond kVideoGood = {0, 10, 0, 2, 15, 5, 80, 1.1};
constexpr AVBadCond kAudioBad = {25, 2, 1.0};
constexpr AVBadCond kVideoBad = {25, 1, 0.5};

const char* Text(const TiXmlElement* parent, const char* name) {
  if (parent == nullptr) return nullptr;
  const TiXmlElement* e = parent->FirstChildElement(name);
  if (e == nullptr) return nullptr;
  const char* text = e->GetText();
  return text != nullptr ? text : "";
}

void ReadInt(const TiXmlElement* parent, const char* name, int* out) {
  const char* text = Text(parent, name);
  if (text == nullptr) return;
  long v = std::strtol(text, nullptr, 10);
  *out = v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v));
}

// Not-a-number or infinite scales would make every later comparison false;
// such a text keeps the current value.
void ReadDouble(const TiXmlElement* parent, const char* name, double* out) {
  const char* text = Text(parent, name);
  if (text == nullptr) return;
  double v = std::strtod(text, nullptr);
  if (!std::isfinite(v)) {
    MT_LOG("WAR:CAVAutoAdjustParam::LoadParam %s[%.32s] is not a number, kept %f.\n", name, text, *out);
    return;
  }
  *out = v;
}

void ReadMedia(const TiXmlElement* media, int* autoadjust, AVGoodCond* good, AVBadCond* bad) {
  if (media == nullptr) return;
  ReadInt(media, "autoadjust", autoadjust);
  if (const TiXmlElement* g = media->FirstChildElement("goodcond")) {
    ReadInt(g, "fecplr", &good->fecplr);
    ReadInt(g, "plr", &good->plr);
    ReadInt(g, "bovr", &good->bovr);
    ReadInt(g, "bfecplr", &good->bfecplr);
    ReadInt(g, "bplr", &good->bplr);
    ReadInt(g, "goodcount", &good->goodcount);
    ReadInt(g, "cpu", &good->cpu);
    ReadDouble(g, "upscale", &good->upscale);
  }
  if (const TiXmlElement* b = media->FirstChildElement("badcond")) {
    ReadInt(b, "bovr", &bad->bovr);
    ReadInt(b, "badcount", &bad->badcount);
    ReadDouble(b, "downscale", &bad->downscale);
  }
}

}  // namespace

bool CAVAutoAdjustParam::m_bInitialized = false;
int CAVAutoAdjustParam::m_nAudioAutoAdjust = 1;
int CAVAutoAdjustParam::m_nVideoAutoAdjust = 1;
AVGoodCond CAVAutoAdjustParam::m_AudioGoodCond = kAudioGood;
AVGoodCond CAVAutoAdjustParam::m_VideoGoodCond = kVideoGood;
AVBadCond CAVAutoAdjustParam::m_AudioBadCond = kAudioBad;
AVBadCond CAVAutoAdjustParam::m_VideoBadCond = kVideoBad;

std::string CAVAutoAdjustParam::FilePath() { return std::string(WBASELIB::GetModulePath(nullptr)) + kFileName; }

void CAVAutoAdjustParam::ResetToDefaults() {
  m_nAudioAutoAdjust = 1;
  m_nVideoAutoAdjust = 1;
  m_AudioGoodCond = kAudioGood;
  m_VideoGoodCond = kVideoGood;
  m_AudioBadCond = kAudioBad;
  m_VideoBadCond = kVideoBad;
}

void CAVAutoAdjustParam::InitParam() {
  if (m_bInitialized) return;
  m_bInitialized = true;
  ResetToDefaults();
  const AVGoodCond& ag = m_AudioGoodCond;
  const AVBadCond& ab = m_AudioBadCond;
  MT_LOG("INF:CAVAutoAdjustParam::InitParam Audio:bAuto[%d],GoodCond[FecPLR:%d PLR:%d BOVR:%d \t\tBPLR:%d BFecPLR:%d GoodC:%d CpuLoad:%d Ups:%f],BadCond[BOVR:%d BadC:%d Dns:%f].\n",
         m_nAudioAutoAdjust, ag.fecplr, ag.plr, ag.bovr, ag.bplr, ag.bfecplr, ag.goodcount, ag.cpu, ag.upscale, ab.bovr,
         ab.badcount, ab.downscale);
  const AVGoodCond& vg = m_VideoGoodCond;
  const AVBadCond& vb = m_VideoBadCond;
  MT_LOG("INF:CAVAutoAdjustParam::InitParam Video:bAuto[%d],GoodCond[FecPLR:%d PLR:%d BOVR:%d \t\tBPLR:%d BFecPLR:%d GoodC:%d CpuLoad:%d Ups:%f],BadCond[BOVR:%d BadC:%d Dns:%f]\n",
         m_nVideoAutoAdjust, vg.fecplr, vg.plr, vg.bovr, vg.bplr, vg.bfecplr, vg.goodcount, vg.cpu, vg.upscale, vb.bovr,
         vb.badcount, vb.downscale);
}

bool CAVAutoAdjustParam::LoadParam() {
  const std::string path = FilePath();
  std::string text, reason;
  switch (avqos_transfer::ReadParamFile(path, kMaxFileBytes, &text, &reason)) {
    case avqos_transfer::ParamFileRead::kMissing:
      MT_LOG("INF:CAVAutoAdjustParam::LoadParam %s not found, built-in thresholds used.\n", path.c_str());
      return false;
    case avqos_transfer::ParamFileRead::kRefused:
      MT_LOG("WAR:CAVAutoAdjustParam::LoadParam %s %s, thresholds unchanged.\n", path.c_str(), reason.c_str());
      return false;
    case avqos_transfer::ParamFileRead::kOk:
      break;
  }
  TiXmlDocument doc;
  if (!avqos_transfer::ParseParamXml(text, 5, &doc, &reason)) {
    MT_LOG("WAR:CAVAutoAdjustParam::LoadParam %s %s, thresholds unchanged.\n", path.c_str(), reason.c_str());
    return false;
  }
  const TiXmlElement* root = doc.RootElement();
  if (root == nullptr || std::strcmp(root->Value(), "root") != 0) {
    MT_LOG("WAR:CAVAutoAdjustParam::LoadParam %s has no root, thresholds unchanged.\n", path.c_str());
    return false;
  }
  ReadMedia(root->FirstChildElement("audio"), &m_nAudioAutoAdjust, &m_AudioGoodCond, &m_AudioBadCond);
  ReadMedia(root->FirstChildElement("video"), &m_nVideoAutoAdjust, &m_VideoGoodCond, &m_VideoBadCond);
  const AVGoodCond& ag = m_AudioGoodCond;
  const AVBadCond& ab = m_AudioBadCond;
  MT_LOG("INF:CAVAutoAdjustParam::LoadParam Audio:bAuto[%d],GoodCond[FecPLR:%d PLR:%d BOVR:%d\t\t BPLR:%d BFecPLR:%d GoodC:%d CpuLoad:%d Ups:%f],BadCond[BOVR:%d BadC:%d Dns:%f].\n",
         m_nAudioAutoAdjust, ag.fecplr, ag.plr, ag.bovr, ag.bplr, ag.bfecplr, ag.goodcount, ag.cpu, ag.upscale, ab.bovr,
         ab.badcount, ab.downscale);
  const AVGoodCond& vg = m_VideoGoodCond;
  const AVBadCond& vb = m_VideoBadCond;
  MT_LOG("INF:CAVAutoAdjustParam::LoadParam Video:bAuto[%d],GoodCond[FecPLR:%d PLR:%d BOVR:%d \t\tBPLR:%d BFecPLR:%d GoodC:%d CpuLoad:%d Ups:%f],BadCond[BOVR:%d BadC:%d Dns:%f].\n",
         m_nVideoAutoAdjust, vg.fecplr, vg.plr, vg.bovr, vg.bplr, vg.bfecplr, vg.goodcount, vg.cpu, vg.upscale, vb.bovr,
         vb.badcount, vb.downscale);
  return true;
}

}  // namespace wmultiavmp
