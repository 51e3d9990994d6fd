#include "tools/core_client/whiteboard_window.h"


#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_data.h"
#include "app/ui/whiteboard/adaptor/wb_record_conversion.h"
#include "app/ui/whiteboard/wb_page_item_view.h"

// Qt last: its keyword macros (slots, signals) would clash with the names
// of the headers above.
#include <QWidget>

namespace {

using Shapes = std::vector<std::shared_ptr<wbui::WBGraphicsObj>>;

// A page that fits a window of this size is shown at 100 %; a larger one
// is shown smaller.
constexpr double kMaxWidth = 800;
constexpr double kMaxHeight = 500;

}  // namespace

// What the window knows of the room's whiteboards. Main thread only.
struct WhiteboardWindow::Model {
  struct Board {
    wbui::WBSize page_size{800, 1024};
    int32_t page = 1;
    wbui::WBColor color{1, 1, 1, 1};
    std::optional<wbui::WBPoint> indicator;
    std::map<int32_t, Shapes> pages;
  };

  std::unique_ptr<QWidget> window;
  wbui::WBPageItemView* view = nullptr;  // child of window
  wbui::WBSize view_size;
  std::map<uint32_t, Board> boards;
  uint32_t shown = 0;
  uint64_t changes = 0;

  // After every change: the shown board's page as the view's copy.
  void Show() {
    ++changes;
    auto it = boards.find(shown);
    if (it == boards.end()) {
      if (view != nullptr) view->setPageData({});
      return;
    }
    Board& board = it->second;
    if (view == nullptr || !(view_size == board.page_size)) MakeView(board.page_size);
    Shapes copies;
    for (const auto& shape : board.pages[board.page]) copies.push_back(shape->copyWithZone());
    view->setInt_Page(board.page);
    view->setBKColor(board.color);
    view->setPageData(std::move(copies));
    if (board.indicator) view->setIndicator(*board.indicator);
  }

  void MakeView(const wbui::WBSize& size) {
    delete view;
    view = new wbui::WBPageItemView(size, shown, window.get());
    view_size = size;
    const double scale = std::min({1.0, kMaxWidth / std::max(1.0, size.width), kMaxHeight / std::max(1.0, size.height)});
    view->setPageScale(scale);
    view->move(0, 0);
    view->show();
    window->resize(view->size());
  }

  Board* Find(uint32_t id) {
    auto it = boards.find(id);
    return it == boards.end() ? nullptr : &it->second;
  }
};

// The tee the core calls. Converts on the calling thread, applies on the
// main thread.
class WhiteboardWindow::Sink : public IMultiWhiteBoardNotify {
 public:
  Sink(platform::MainRunLoop::Handle main, std::weak_ptr<Model> model) : main_(std::move(main)), model_(model) {}

  void SetInner(IMultiWhiteBoardNotify* inner) { inner_.store(inner); }

  void OnConnectFail() override {
    if (auto* n = inner_.load()) n->OnConnectFail();
  }
  void OnLoginRep(uint16_t result) override {
    if (auto* n = inner_.load()) n->OnLoginRep(result);
  }
  void OnLogout(uint32_t reason) override {
    if (auto* n = inner_.load()) n->OnLogout(reason);
  }
  void OnGetDocRep() override {
    if (auto* n = inner_.load()) n->OnGetDocRep();
  }
  void OnCloseAllWB() override {
    if (auto* n = inner_.load()) n->OnCloseAllWB();
    Apply([](Model& m) {
      m.boards.clear();
      m.shown = 0;
    });
  }
  void OnAddWB(uint32_t id, const char* name, int32_t doc_type) override {
    if (auto* n = inner_.load()) n->OnAddWB(id, name, doc_type);
  }
  void OnInitWB(uint32_t id, const multiwhiteboard::WBData* data) override {
    if (auto* n = inner_.load()) n->OnInitWB(id, data);
    if (data == nullptr) return;
    std::shared_ptr<wbui::WBData> converted = wbui::wbDataFromRecord(*data);
    Apply([id, converted](Model& m) {
      Model::Board board;
      board.page = converted->m_status->m_page;
      board.page_size = converted->m_document->m_page_size;
      board.color = wbui::colorFromColorRef(static_cast<uint32_t>(converted->m_status->m_bkcolor));
      const auto& pages = converted->m_document->m_page_vector;
      for (size_t i = 0; i < pages.size(); ++i) {
        Shapes& shapes = board.pages[static_cast<int32_t>(i + 1)];
        // A document page's picture lies under its shapes.
        if (!pages[i]->m_bg->m_file_name.empty()) {
          pages[i]->m_bg->m_zIndex = 0;
          shapes.push_back(pages[i]->m_bg);
        }
        shapes.insert(shapes.end(), pages[i]->m_graphicsobj_list.begin(), pages[i]->m_graphicsobj_list.end());
      }
      m.boards[id] = std::move(board);
      if (m.shown == 0) m.shown = id;
    });
  }
  void OnWBReady(uint32_t id) override {
    if (auto* n = inner_.load()) n->OnWBReady(id);
  }
  void OnActiveWB(uint32_t id) override {
    if (auto* n = inner_.load()) n->OnActiveWB(id);
    Apply([id](Model& m) {
      if (m.Find(id) != nullptr) m.shown = id;
    });
  }
  void OnCloseWB(uint32_t id) override {
    if (auto* n = inner_.load()) n->OnCloseWB(id);
    Apply([id](Model& m) {
      m.boards.erase(id);
      if (m.shown == id) m.shown = m.boards.empty() ? 0 : m.boards.begin()->first;
    });
  }
  void OnSetTotalPage(uint32_t id, int32_t pages) override {
    if (auto* n = inner_.load()) n->OnSetTotalPage(id, pages);
  }
  void OnSetScrollPosition(uint32_t id, const tagPOINT& pt) override {
    if (auto* n = inner_.load()) n->OnSetScrollPosition(id, pt);
  }
  void OnSetWBBkColor(uint32_t id, int32_t index, uint32_t color) override {
    if (auto* n = inner_.load()) n->OnSetWBBkColor(id, index, color);
    Apply([id, color](Model& m) {
      if (Model::Board* b = m.Find(id)) b->color = wbui::colorFromColorRef(color);
    });
  }
  void OnSetCurZoom(uint32_t id, int32_t zoom) override {
    if (auto* n = inner_.load()) n->OnSetCurZoom(id, zoom);
  }
  void OnSetRotateAngle(uint32_t id, int32_t angle) override {
    if (auto* n = inner_.load()) n->OnSetRotateAngle(id, angle);
  }
  void OnSetCurPage(uint32_t id, int32_t page) override {
    if (auto* n = inner_.load()) n->OnSetCurPage(id, page);
    Apply([id, page](Model& m) {
      if (Model::Board* b = m.Find(id)) b->page = page;
    });
  }
  void OnMessage(uint32_t id, int32_t page, const char* text) override {
    if (auto* n = inner_.load()) n->OnMessage(id, page, text);
  }
  void OnAction(uint32_t id, const char* action) override {
    if (auto* n = inner_.load()) n->OnAction(id, action);
  }
  void OnSetIndicator(uint32_t id, const tagPOINT& pt) override {
    if (auto* n = inner_.load()) n->OnSetIndicator(id, pt);
    const wbui::WBPoint at{static_cast<double>(pt.x), static_cast<double>(pt.y)};
    Apply([id, at](Model& m) {
      if (Model::Board* b = m.Find(id)) b->indicator = at;
    });
  }
  void OnWillRecvFile(uint32_t id, const _GUID& file) override {
    if (auto* n = inner_.load()) n->OnWillRecvFile(id, file);
  }
  void OnRecvFileProgress(uint32_t id, const _GUID& file, int32_t percent) override {
    if (auto* n = inner_.load()) n->OnRecvFileProgress(id, file, percent);
  }
  void OnRecvSubFileComplete(uint32_t id, const _GUID& file, uint32_t index,
                             const multiwhiteboard::WBPictureGraphics* page) override {
    if (auto* n = inner_.load()) n->OnRecvSubFileComplete(id, file, index, page);
  }
  void OnRecvFileComplete(uint32_t id, const _GUID& file) override {
    if (auto* n = inner_.load()) n->OnRecvFileComplete(id, file);
  }
  void OnStopRecvFile(uint32_t id, const _GUID& file) override {
    if (auto* n = inner_.load()) n->OnStopRecvFile(id, file);
  }
  void OnCanSendFile(uint32_t id, const _GUID& file) override {
    if (auto* n = inner_.load()) n->OnCanSendFile(id, file);
  }
  void OnSendFileProgress(uint32_t id, const _GUID& file, int32_t percent) override {
    if (auto* n = inner_.load()) n->OnSendFileProgress(id, file, percent);
  }
  void OnSendFileComplete(uint32_t id, const _GUID& file) override {
    if (auto* n = inner_.load()) n->OnSendFileComplete(id, file);
  }
  void OnWBFileConvertProgress(uint32_t id, int32_t percent) override {
    if (auto* n = inner_.load()) n->OnWBFileConvertProgress(id, percent);
  }
  void OnWBFileConvertComplete(uint32_t id) override {
    if (auto* n = inner_.load()) n->OnWBFileConvertComplete(id);
  }
  void OnAddWBObject(uint32_t id, int32_t page, const multiwhiteboard::WBGraphicsObj* obj) override {
    if (auto* n = inner_.load()) n->OnAddWBObject(id, page, obj);
    Put(id, page, obj);
  }
  void OnModifyWBObject(uint32_t id, int32_t page, const multiwhiteboard::WBGraphicsObj* obj) override {
    if (auto* n = inner_.load()) n->OnModifyWBObject(id, page, obj);
    Put(id, page, obj);
  }
  void OnRemoveWBObject(uint32_t id, int32_t page, uint32_t obj_id) override {
    if (auto* n = inner_.load()) n->OnRemoveWBObject(id, page, obj_id);
    Apply([id, page, obj_id](Model& m) {
      if (Model::Board* b = m.Find(id)) {
        Shapes& shapes = b->pages[page];
        shapes.erase(std::remove_if(shapes.begin(), shapes.end(), [obj_id](const auto& s) { return s->m_id == obj_id; }),
                     shapes.end());
      }
    });
  }

 private:
  // An added or changed shape takes the place of the one with its id.
  void Put(uint32_t id, int32_t page, const multiwhiteboard::WBGraphicsObj* obj) {
    std::shared_ptr<wbui::WBGraphicsObj> shape = wbui::graphicsObjFromRecord(obj);
    if (!shape) return;
    Apply([id, page, shape](Model& m) {
      Model::Board* b = m.Find(id);
      if (b == nullptr) return;
      Shapes& shapes = b->pages[page];
      auto same = std::find_if(shapes.begin(), shapes.end(), [&](const auto& s) { return s->isEqual(*shape); });
      if (same != shapes.end()) {
        *same = shape;
      } else {
        shapes.push_back(shape);
      }
    });
  }

  void Apply(std::function<void(Model&)> change) {
    std::weak_ptr<Model> model = model_;
    main_.Post([model, change = std::move(change)] {
      if (std::shared_ptr<Model> m = model.lock()) {
        change(*m);
        m->Show();
      }
    });
  }

  platform::MainRunLoop::Handle main_;
  std::weak_ptr<Model> model_;
  std::atomic<IMultiWhiteBoardNotify*> inner_{nullptr};
};

WhiteboardWindow::WhiteboardWindow(platform::MainRunLoop::Handle main, const std::string& title)
    : model_(std::make_shared<Model>()) {
  model_->window = std::make_unique<QWidget>();
  model_->window->setWindowTitle(QString::fromStdString(title));
  model_->window->resize(400, 300);
  sink_ = std::make_unique<Sink>(std::move(main), model_);
}

WhiteboardWindow::~WhiteboardWindow() {
  // Posts still queued find no model.
  sink_.reset();
  model_.reset();
}

IMultiWhiteBoardNotify* WhiteboardWindow::Tee(IMultiWhiteBoardNotify* inner) {
  sink_->SetInner(inner);
  return sink_.get();
}

QWidget* WhiteboardWindow::widget() const { return model_->window.get(); }
wbui::WBPageItemView* WhiteboardWindow::page_view() const { return model_->view; }
uint32_t WhiteboardWindow::shown_whiteboard() const { return model_->shown; }
int32_t WhiteboardWindow::shown_page() const {
  auto it = model_->boards.find(model_->shown);
  return it == model_->boards.end() ? 0 : it->second.page;
}
uint64_t WhiteboardWindow::changes() const { return model_->changes; }
