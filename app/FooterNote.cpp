/*
 * Builds the footer as one row: an info icon at the left and the wrapping note beside it, both
 * held to the top.
 */
#include "app/FooterNote.h"

#include "app/Controls.h"
#include "app/MainThread.h"

#include <QBoxLayout>
#include <QLabel>

namespace lumenkite::app {

FooterNote::FooterNote(QWidget* parent) : QWidget(parent) {
    assertMainThread();
    setObjectName(QStringLiteral("footer"));
    auto* info = new QLabel;
    setDimmedText(info);
    showIcon(info, Icon::info, 14);
    info->setContentsMargins(0, 2, 0, 0);
    QLabel* note = wrappingSecondaryLabel(
        QStringLiteral(
            "仅下载你有权保存的内容。不提供 DRM 解密或付费权限绕过；登录、地区限制和站点变动"
            "可能导致解析失败。一次处理一个视频，暂不支持直播与播放列表。"
            "浏览器登录状态不会上传到本站。"),
        TextStyle::detail);
    note->setObjectName(QStringLiteral("footerNote"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(info, 0, Qt::AlignTop);
    // With stretch 1 the note takes every spare pixel, so it wraps to whatever width is left after
    // the icon and the 8-pixel gap.
    row->addWidget(note, 1, Qt::AlignTop);
}

} // namespace lumenkite::app
