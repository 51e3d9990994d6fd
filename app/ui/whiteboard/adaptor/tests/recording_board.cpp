/*
 * Turns each message a receiver gets into one line of text that tests compare as a whole, so
 * spacing and argument order here are part of what they expect. The message methods format their
 * arguments with the small helpers and pass the result to Add, which appends it under the lock and
 * wakes any thread blocked in waitFor. Methods that also keep the delivered object store it before
 * adding the line, so a thread that has seen the line through the lock sees the object too.
 */
#include "app/ui/whiteboard/adaptor/tests/recording_board.h"

#include <chrono>
#include <cmath>

namespace wbtest {
namespace {
// The 64-bit parameter takes signed, unsigned and bool arguments without loss: 4294967295 stays
// positive and true prints as 1.
std::string N(int64_t v) { return std::to_string(v); }
// Rounds instead of truncating, so a channel held as the fraction 230/255 prints 230 even if the
// product lands just below it.
std::string C(const wbui::WBColor& c) {
  return N(std::lround(c.red * 255)) + "," + N(std::lround(c.green * 255)) + "," + N(std::lround(c.blue * 255));
}
// One decimal is printed even for whole values, so -5 and 12 give (-5.0,12.0). snprintf cuts off
// text that would not fit the buffer.
std::string Pt(const wbui::WBPoint& p) {
  char text[64];
  snprintf(text, sizeof text, "(%.1f,%.1f)", p.x, p.y);
  return text;
}
}  // namespace

// The lock is released before the notify, so a woken waiter can take it at once.
void RecordingReceiver::Add(std::string line) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    lines_.push_back(std::move(line));
  }
  changed_.notify_all();
}

// Here n is the total since the receiver was made, not a number of further messages; to wait for
// 100 more, pass count() + 100. The predicate is checked before sleeping and after each wake, so
// lines that came earlier count and spurious wakes do no harm. The result is false if ten seconds
// pass with fewer than n lines.
bool RecordingReceiver::waitFor(size_t n) {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, std::chrono::seconds(10), [&] { return lines_.size() >= n; });
}

void RecordingReceiver::OnConnectFail() { Add("OnConnectFail"); }
void RecordingReceiver::OnLoginRep(int32_t r) { Add("OnLoginRep " + N(r)); }
void RecordingReceiver::OnLogout(bool f) { Add("OnLogout " + N(f)); }
void RecordingReceiver::OnGetDocRep() { Add("OnGetDocRep"); }
void RecordingReceiver::OnCloseAllWB() { Add("OnCloseAllWB"); }
// The line is recorded whichever answer is given, so a refused board still shows up in lines().
bool RecordingReceiver::OnAddWB(uint32_t id, const std::string& name, int32_t type) {
  Add("OnAddWB " + N(id) + " " + name + " " + N(type));
  return addAnswer;
}
// Null data prints -1 as the page count; non-null data must carry a document, which is read
// unchecked.
void RecordingReceiver::OnInitWB(uint32_t id, std::shared_ptr<wbui::WBData> data) {
  lastData = data;
  Add("OnInitWB " + N(id) + " " + N(data ? data->m_document->m_page_count : -1));
}
void RecordingReceiver::OnWBReady(uint32_t id) { Add("OnWBReady " + N(id)); }
void RecordingReceiver::OnActiveWB(uint32_t id) { Add("OnActiveWB " + N(id)); }
void RecordingReceiver::OnCloseWB(uint32_t id) { Add("OnCloseWB " + N(id)); }
void RecordingReceiver::OnSetTotalPage(uint32_t id, int32_t n) { Add("OnSetTotalPage " + N(id) + " " + N(n)); }
void RecordingReceiver::OnSetScrollPosition(uint32_t id, wbui::WBPoint p) {
  Add("OnSetScrollPosition " + N(id) + " " + Pt(p));
}
void RecordingReceiver::OnSetWBBkColor(uint32_t id, wbui::WBColor a, wbui::WBColor b) {
  Add("OnSetWBBkColor " + N(id) + " " + C(a) + " " + C(b));
}
void RecordingReceiver::OnSetCurZoom(uint32_t id, int32_t z) { Add("OnSetCurZoom " + N(id) + " " + N(z)); }
void RecordingReceiver::OnSetRotateAngle(uint32_t id, int32_t a) { Add("OnSetRotateAngle " + N(id) + " " + N(a)); }
void RecordingReceiver::OnSetCurPage(uint32_t id, int32_t p) { Add("OnSetCurPage " + N(id) + " " + N(p)); }
void RecordingReceiver::OnMessage(uint32_t id, int32_t p, const std::string& m) {
  Add("OnMessage " + N(id) + " " + N(p) + " " + m);
}
void RecordingReceiver::OnAction(uint32_t id, const std::string& a) { Add("OnAction " + N(id) + " " + a); }
void RecordingReceiver::OnSetIndicator(uint32_t id, wbui::WBPoint p) { Add("OnSetIndicator " + N(id) + " " + Pt(p)); }
void RecordingReceiver::OnWillRecvFile(uint32_t id, const std::string& f) { Add("OnWillRecvFile " + N(id) + " " + f); }
void RecordingReceiver::OnRecvFileProgress(uint32_t id, const std::string& f, int32_t n) {
  Add("OnRecvFileProgress " + N(id) + " " + f + " " + N(n));
}
// Prints the reported file and then the picture's own GUID, so a mismatch between the two shows in
// one line; a null picture prints "-".
void RecordingReceiver::OnRecvSubFileComplete(uint32_t id, const std::string& f, int64_t i,
                                              std::shared_ptr<wbui::WBPictureGraphics> pic) {
  lastPicture = pic;
  Add("OnRecvSubFileComplete " + N(id) + " " + f + " " + N(i) + " " + (pic ? pic->m_file_guid : "-"));
}
void RecordingReceiver::OnRecvFileComplete(uint32_t id, const std::string& f) {
  Add("OnRecvFileComplete " + N(id) + " " + f);
}
void RecordingReceiver::OnStopRecvFile(uint32_t id, const std::string& f) { Add("OnStopRecvFile " + N(id) + " " + f); }
void RecordingReceiver::OnCanSendFile(uint32_t id, const std::string& f) { Add("OnCanSendFile " + N(id) + " " + f); }
void RecordingReceiver::OnSendFileProgress(uint32_t id, const std::string& f, int32_t n) {
  Add("OnSendFileProgress " + N(id) + " " + f + " " + N(n));
}
void RecordingReceiver::OnSendFileComplete(uint32_t id, const std::string& f) {
  Add("OnSendFileComplete " + N(id) + " " + f);
}
void RecordingReceiver::OnWBFileConvertProgress(uint32_t id, int32_t n) {
  Add("OnWBFileConvertProgress " + N(id) + " " + N(n));
}
void RecordingReceiver::OnWBFileConvertComplete(uint32_t id) { Add("OnWBFileConvertComplete " + N(id)); }
// The object is dereferenced unchecked, so the sink must drop null and shapeless records before
// they get here. The same holds for OnModifyWBObject.
void RecordingReceiver::OnAddWBObject(uint32_t id, int32_t p, std::shared_ptr<wbui::WBGraphicsObj> o) {
  Add("OnAddWBObject " + N(id) + " " + N(p) + " type " + N(o->m_obj_type) + " id " + N(o->m_id));
}
void RecordingReceiver::OnModifyWBObject(uint32_t id, int32_t p, std::shared_ptr<wbui::WBGraphicsObj> o) {
  Add("OnModifyWBObject " + N(id) + " " + N(p) + " type " + N(o->m_obj_type) + " id " + N(o->m_id));
}
void RecordingReceiver::OnRemoveWBObject(uint32_t id, int32_t p, uint32_t o) {
  Add("OnRemoveWBObject " + N(id) + " " + N(p) + " " + N(o));
}

}  // namespace wbtest
