#include "tools/screenshots/documents_files_renderers.h"

#include <QDir>
#include <QPointer>
#include <QVBoxLayout>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "Client/public_zodivi/include/zodivi/ifilemp.h"
#include "Client/public_zodivi/include/zodivi/iwhiteboard_file.h"
#include "app/adaptors/files/file_manager_adaptor.h"
#include "app/ui/whiteboard/documents/documents_files_view.h"
#include "app/ui/whiteboard/documents/documents_view_ctrl.h"
#include "platform/main_run_loop.h"

namespace screenshots {
namespace {

using namespace wbui;

zvmodels::FileListItemObj Entry(int guid, int parent, uint16_t type, const char* name, const char* ext) {
  char text[64];
  zvmodels::FileListItemObj item;
  std::snprintf(text, sizeof text, "%08x,0000,0000,00,00,00,00,00,00,00,00", guid);
  item.guidFile = text;
  std::snprintf(text, sizeof text, "%08x,0000,0000,00,00,00,00,00,00,00,00", parent);
  item.guidParent = text;
  item.wFileType = type;
  item.strFileDisplayName = name;
  item.strFileExName = ext;
  item.strFileServerAddrLink = "TCP:127.0.0.1:1;";
  return item;
}

// The room's documents as the views show them, unfolded; the caller's view
// takes the tree over.
DVNZVDocumentsViewCtrl* RoomTree() {
  auto* tree = new DVNZVDocumentsViewCtrl;
  tree->fileListBlock = [] {
    return std::vector<zvmodels::FileListItemObj>{
        Entry(1, 0, 4, "", ""), Entry(10, 1, 0, "Slides", ""), Entry(11, 10, 2, "Quarterly review.pptx", "pptx"),
        Entry(12, 1, 2, "Minutes.docx", "docx"), Entry(13, 1, 2, "road-notes.bin", "bin")};
  };
  tree->localUserBlock = [] { return DVNZVDocumentsViewCtrl::Rights{2, 3}; };
  tree->reloadFileList();
  tree->expandAll();
  return tree;
}

// `chosen`: the row chosen (its GUID number, 0: none); `refused`: a file
// to upload that cannot be read, so the status line tells why.
Shot FilesView(int chosen, bool refused) {
  DVNZVDocumentsViewCtrl* tree = RoomTree();
  auto view = std::make_unique<DocumentsFilesView>(tree, nullptr);
  if (chosen != 0) {
    char guid[64];
    std::snprintf(guid, sizeof guid, "%08x,0000,0000,00,00,00,00,00,00,00,00", chosen);
    tree->setCurrentItem(tree->rowOf(guid));
  }
  if (refused) view->uploadPath("/nonexistent/Budget 2027.xlsx");
  view->resize(260, 420);
  return Shot{std::move(view), nullptr, nullptr, nullptr};
}

// A room's file component whose one transfer stands still at a known
// share of its bytes: it takes the transfer, reports its progress once as
// the real one does (through the notification it was handed), and never
// finishes.
class StillTransfer : public IFileManager {
 public:
  static constexpr uint32_t kId = 7;

  HRESULT QueryInterface(const _GUID&, void** out) override {
    if (out != nullptr) *out = nullptr;
    return static_cast<HRESULT>(0x80004002u);
  }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  HRESULT Initialize(ISessionManager2*, const char*, const char*) override { return 0; }
  HRESULT Login(uint16_t, const char*, const char*, uint32_t, uint32_t, int32_t, const char*, const wchar_t*,
                const char*, const char*, IFileListNotify*) override {
    return 0;
  }
  HRESULT Logout() override { return 0; }
  uint32_t StartSendFile2(WFILELISTITEM*, const wchar_t*, const wchar_t*, WBASE_NOTIFY* notify) override {
    return Take(notify);
  }
  uint32_t StartRecvFile(_GUID*, uint32_t, uint16_t, const char*, const wchar_t*, const wchar_t*, int8_t,
                         WBASE_NOTIFY* notify) override {
    return Take(notify);
  }
  HRESULT GetProgress(uint32_t, uint32_t* total, uint32_t* done) override {
    *total = kTotal;
    *done = done_;
    return 0;
  }
  HRESULT StopFile(uint32_t) override { return 0; }
  int8_t EnableSaveFileInServer() override { return 1; }

  // Reports `percent` of the bytes moved.
  void Progress(uint32_t percent) {
    done_ = kTotal / 100 * percent;
    if (notify_.pCallback != nullptr)
      notify_.pCallback(notify_.nMsgId, FILEMP_EVENT_PROGRESS, kId, 0, notify_.nUserData);
  }

 private:
  static constexpr uint32_t kTotal = 2'000'000;
  uint32_t Take(const WBASE_NOTIFY* notify) {
    if (notify != nullptr) notify_ = *notify;
    return kId;
  }
  WBASE_NOTIFY notify_{};
  uint32_t done_ = 0;
};

// The files view over a file component whose transfer stands still, in a
// window that lets the view (and the transfer it stops as it goes) go
// before the component.
class TransferWindow : public QWidget {
 public:
  TransferWindow() : files_([this] { return static_cast<IFileManager*>(&component_); }, platform::MainRunLoop::Main()) {}
  ~TransferWindow() override { delete view_; }
  void setView(DocumentsFilesView* view) {
    view_ = view;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    resize(view->size());
  }
  StillTransfer& component() { return component_; }
  zvadaptors::FileManagerAdaptor* files() { return &files_; }

 private:
  StillTransfer component_;
  zvadaptors::FileManagerAdaptor files_;
  QPointer<DocumentsFilesView> view_;
};

// An upload (`upload`) or a download under way, `percent` of it moved.
Shot Transfer(bool upload, int percent) {
  DVNZVDocumentsViewCtrl* tree = RoomTree();
  auto window = std::make_unique<TransferWindow>();
  auto* view = new DocumentsFilesView(tree, window->files());
  view->resize(260, 420);
  // Downloads go to the shot's home (the tool's session folder).
  const std::string home = QDir::homePath().toStdString();
  view->downloadFolderBlock = [home] { return home + "/Downloads"; };
  window->setView(view);
  if (upload) {
    // A real file of the person's to put into the room.
    const std::string path = home + "/Budget 2027.xlsx";
    std::ofstream(path, std::ios::binary) << std::string(4096, 'x');
    tree->setCurrentItem(tree->rowOf("0000000a,0000,0000,00,00,00,00,00,00,00,00"));  // Slides
    view->uploadPath(path);
  } else {
    tree->setCurrentItem(tree->rowOf("0000000b,0000,0000,00,00,00,00,00,00,00,00"));  // Quarterly review.pptx
    view->downloadChosen();
  }
  window->component().Progress(static_cast<uint32_t>(percent));
  QPointer<DocumentsFilesView> shown(view);
  auto ready = [shown, percent] { return shown && shown->transfers().status().percent == percent; };
  return Shot{std::move(window), ready, nullptr, nullptr};
}

}  // namespace

std::vector<Renderer> DocumentsFilesRenderers() {
  std::vector<Renderer> out;
  const struct {
    const char* name;
    Shot (*build)();
  } kinds[] = {{"documents_files_idle", [] { return FilesView(0, false); }},
               {"documents_files_file_chosen", [] { return FilesView(13, false); }},
               {"documents_files_upload_refused", [] { return FilesView(12, true); }},
               {"documents_files_uploading", [] { return Transfer(true, 42); }},
               {"documents_files_downloading", [] { return Transfer(false, 67); }}};
  static std::vector<std::string> names;  // the table keeps their text
  names.reserve(3 * std::size(kinds));  // no reallocation moves a text the table points at
  for (const auto& kind : kinds)
    for (const char* code : {"en", "zh-Hans", "zh-Hant"}) {
      names.push_back(std::string(kind.name) + (std::string(code) == "en" ? "" : std::string("_") + code));
      out.push_back({names.back().c_str(), InLanguage(code, kind.build)});
    }
  return out;
}

}  // namespace screenshots
