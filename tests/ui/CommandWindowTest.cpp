#include <gtest/gtest.h>

#include <QScrollBar>

#include "ui/CommandWindow.h"

namespace velmora {
namespace {

TEST(CommandWindow, StartsHiddenWithItsFixedLook) {
    TForm2 form;
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("VT and Orvane  Commands"));
    EXPECT_EQ(form.size(), QSize(241, 129));
    EXPECT_EQ(form.RichEdit1->geometry(), QRect(0, 0, 241, 129));
    EXPECT_TRUE(form.RichEdit1->isReadOnly());
    EXPECT_EQ(form.RichEdit1->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(form.RichEdit1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(form.RichEdit1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    const Qt::WindowFlags f = form.windowFlags();
    EXPECT_FALSE(f & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(f & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(f & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(form.testAttribute(Qt::WA_QuitOnClose));
}

}  // namespace
}  // namespace velmora
