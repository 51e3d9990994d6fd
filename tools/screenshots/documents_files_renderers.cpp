#include "tools/screenshots/documents_files_renderers.h"

#include <cstdio>
#include <string>

#include "app/ui/whiteboard/documents/documents_files_view.h"
#include "app/ui/whiteboard/documents/documents_view_ctrl.h"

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

// `chosen`: the row chosen (its GUID number, 0: none); `refused`: a file
// to upload that cannot be read, so the status line tells why.
Shot FilesView(int chosen, bool refused) {
  auto* tree = new DVNZVDocumentsViewCtrl;
  tree->fileListBlock = [] {
    return std::vector<zvmodels::FileListItemObj>{
        Entry(1, 0, 4, "", ""), Entry(10, 1, 0, "Slides", ""), Entry(11, 10, 2, "Quarterly review.pptx", "pptx"),
        Entry(12, 1, 2, "Minutes.docx", "docx"), Entry(13, 1, 2, "road-notes.bin", "bin")};
  };
  tree->localUserBlock = [] { return DVNZVDocumentsViewCtrl::Rights{2, 3}; };
  tree->reloadFileList();
  tree->expandAll();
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

}  // namespace

std::vector<Renderer> DocumentsFilesRenderers() {
  std::vector<Renderer> out;
  const struct {
    const char* name;
    Shot (*build)();
  } kinds[] = {{"documents_files_idle", [] { return FilesView(0, false); }},
               {"documents_files_file_chosen", [] { return FilesView(13, false); }},
               {"documents_files_upload_refused", [] { return FilesView(12, true); }}};
  static std::vector<std::string> names;  // the table keeps their text
  names.reserve(3 * 3);
  for (const auto& kind : kinds)
    for (const char* code : {"en", "zh-Hans", "zh-Hant"}) {
      names.push_back(std::string(kind.name) + (std::string(code) == "en" ? "" : std::string("_") + code));
      out.push_back({names.back().c_str(), InLanguage(code, kind.build)});
    }
  return out;
}

}  // namespace screenshots
