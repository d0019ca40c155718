/*
 * Builds the app test fixtures. ModelFixture wires a model to Qt's main queue, the scripted tools
 * and the recording fakes, and ViewFixture puts a shown ContentView over that model. The
 * constructor selects a long-running tool before the model exists. Teardown drops the view first,
 * then cancels any running job and waits for the model to be freed.
 */
#include "tests/app/AppTestSupport.h"

#include <QCoreApplication>
#include <QInputMethodEvent>

namespace lumenkite::app::testing {

void commitText(QWidget* widget, const QString& text) {
    // An input-method commit replaces nothing and inserts the string at the cursor, the way a
    // composed CJK word arrives.
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(widget, &event);
}

ModelFixture::ModelFixture() {
    useRunningTool();
    // dependencies() reads the fakes and tools, which are members initialised before the
    // constructor body, so they exist here.
    model = VideoModel::create(dependencies());
}

ModelFixture::~ModelFixture() {
    releaseModel();
}

void ModelFixture::releaseModel() {
    if (!model) {
        return;
    }
    if (model->busy()) {
        model->cancel();
    }
    // Only a weak reference outlives the reset, so the wait passes once every other holder, such
    // as a job finishing, has let go of the model.
    std::weak_ptr<VideoModel> weak = model;
    model.reset();
    EXPECT_TRUE(waitUntil([&weak] { return weak.expired(); }))
        << "the model was not released after its last job";
}

ModelDependencies ModelFixture::dependencies() {
    ModelDependencies result;
    result.mainQueue = QtMainQueue::create();
    result.resourceDirectory = tools.resourceDirectory();
    result.downloadsFolder = kDownloads;
    result.players = players;
    result.fileManager = fileManager;
    result.folderChooser = chooser;
    return result;
}

void ModelFixture::useRunningTool() {
    tools.scenarioScript("default", "echo '[generic] working'\nexec sleep 60\n");
}

void ModelFixture::useVideoTool(const std::string& json) {
    tools.scenario("default", {"[generic] Extracting URL", json}, 0);
}

void ModelFixture::startRunningJob() {
    useRunningTool();
    model->setInput("https://video.example/watch?v=1");
    model->parse();
    ASSERT_TRUE(model->busy()) << model->error().value_or("");
}

// The ModelFixture base constructor runs first, so the model already exists when the view is built
// over it.
ViewFixture::ViewFixture() : view(std::make_unique<ContentView>(model, QColor(51, 102, 89))) {
    view->resize(980, 780);
    view->show();
    settle();
}

ViewFixture::~ViewFixture() {
    // The view is destroyed before the model is released.
    view.reset();
    releaseModel();
}

bool ViewFixture::shown(const char* name) const {
    const QWidget* widget = view->findChild<QWidget*>(QLatin1String(name));
    return widget != nullptr && widget->isVisibleTo(view.get());
}

} // namespace lumenkite::app::testing
