#include "BackOfficeFixture.h"
#include "CloudStandIn.h"

#include "backoffice/CloudApi.h"
#include "backoffice/ImgGridDelegate.h"
#include "backoffice/ImgGridModel.h"
#include "base/IniFile.h"
#include "ui/Frames.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QTest>
#include <QTreeWidget>
#include <QWheelEvent>

using namespace Qt::StringLiterals;

TEST(CloudEnvelope, MembersInOrderEscapedAndInnerRequestInBase64) {
    // The search text arrives trimmed, the members keep this order, and the page size is 30 in
    // both calls.
    const QString inner = CloudApi::innerRequest(u" 苹果 "_s, u"1"_s);
    EXPECT_EQ(inner, u"{\"OPER\":\"GET\",\"SEARCH_STR\":\"苹果\",\"PAGE_NO\":\"1\",\"PAGE_SIZE\":\"30\"}"_s);
    // Quote and backslash are escaped for JSON, while the slash stays as it is, unlike in the
    // envelope below.
    EXPECT_EQ(
        CloudApi::innerRequest(u"a\"b\\c/d"_s, u"2"_s),
        u"{\"OPER\":\"GET\",\"SEARCH_STR\":\"a\\\"b\\\\c/d\",\"PAGE_NO\":\"2\",\"PAGE_SIZE\":\"30\"}"_s);

    // "???" has a slash in its Base64 ("Pz8/"), which travels escaped.
    const QDateTime t(QDate(2019, 3, 7), QTime(14, 5, 9));
    EXPECT_EQ(CloudApi::envelope(u"13800000000"_s, u"42"_s, u"???"_s, u"电脑端"_s, u"CLOUD_IMG_MANGER"_s, t),
              u"{\"PHONE_NO\":\"13800000000\",\"USER_ID\":\"42\",\"JSON_STR\":\"Pz8\\/\","
              "\"METHOD_NAME\":\"CLOUD_IMG_MANGER\",\"T_FROM\":\"\\u7535\\u8111\\u7AEF\","
              "\"POST_TIME\":\"2019-03-07 14:05:09\"}"_s);
}

// Replies the service may send: result compared without regard to case, counts as numbers or text,
// missing counts read as one page, and data as an array or as text holding one. Failures keep a
// message: the raw body when it is not JSON, the trimmed msg on refusal, and the data member
// itself when it is not an array.
TEST(CloudReply, ReadsCountsDataAndFailures) {
    using S = CloudApi::Page::Status;
    struct Case {
        const char* behaviour;
        const char16_t* reply;
        S status;
        const char16_t* message;
        int pages;
        int urls;
    } cases[] = {
        {"counts as text, result in any case",
         u"{\"result\":\"Sucess\",\"total_page\":\"3\",\"total_count\":\"61\",\"data\":[{\"oss_img_path\":\" "
         u"http://a/1.png \"}]}",
         S::Ok, u"", 3, 1},
        {"counts absent mean one", u"{\"result\":\"sucess\",\"data\":[]}", S::Ok, u"", 1, 0},
        {"data as a text holding an array",
         u"{\"result\":\"sucess\",\"total_page\":2,\"data\":\"[{\\\"oss_img_path\\\":\\\"http://a/"
         u"2.png\\\"}]\"}",
         S::Ok, u"", 2, 1},
        {"status code", u"500", S::NotJson, u"500", 1, 0},
        {"not json", u"<html>oops</html>", S::NotJson, u"<html>oops</html>", 1, 0},
        {"refused", u"{\"result\":\"fail\",\"msg\":\" 账号无效 \"}", S::Refused, u"账号无效", 1, 0},
        {"data not an array", u"{\"result\":\"sucess\",\"total_page\":\"4\",\"data\":{\"x\":1}}",
         S::DataNotArray, u"{\"x\":1}", 4, 0},
        {"count not an integer", u"{\"result\":\"sucess\",\"total_page\":\"abc\",\"data\":[]}", S::BadCounts,
         u"云图库应答的页数不是整数", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        const CloudApi::Page p = CloudApi::readReply(QString::fromUtf16(c.reply));
        EXPECT_EQ(p.status, c.status);
        // The pages and urls columns matter only for successful replies, plus the page count that
        // a DataNotArray reply still reads.
        if (c.status == S::Ok) {
            EXPECT_EQ(p.totalPage, c.pages);
            EXPECT_EQ(p.urls.size(), c.urls);
        } else {
            EXPECT_EQ(p.message, QString::fromUtf16(c.message));
        }
        if (c.status == S::DataNotArray) {
            EXPECT_EQ(p.totalPage, c.pages);
        }
    }
    // Addresses are trimmed before they reach urls.
    EXPECT_EQ(
        CloudApi::readReply(u"{\"result\":\"sucess\",\"data\":[{\"oss_img_path\":\" http://a/1.png \"}]}"_s)
            .urls,
        QStringList{u"http://a/1.png"_s});
}

namespace {

class CloudPickerTest : public BackOfficeTest {
protected:
    void SetUp() override {
        BackOfficeTest::SetUp();
        IniFile::write(m_station->iniPath(), u"SYS"_s,
                       {{u"CLOUD_URL"_s, m_cloud.address()},
                        {u"CLOUD_PHONE_NO"_s, u"13800000000"_s},
                        {u"CLOUD_USER_ID"_s, u"42"_s}});
        m_cloud.setPageHandler([this](const QJsonObject& inner) {
            return CloudStandIn::pages(inner, m_totalPages, m_cloud.address());
        });
        // Switches to the page that holds btnCloudImg, then drops the toasts from that switch so
        // each test starts with none.
        click(u"btnSpGl");
        m_toasts->clear();
    }
    template <class T> T* picker(const char16_t* name) const {
        // Null both before the picker exists and when the child is missing; the EXPECT reports the
        // name, but the caller still gets null.
        T* w = famImgSel ? famImgSel->findChild<T*>(QString::fromUtf16(name)) : nullptr;
        EXPECT_NE(w, nullptr) << QString::fromUtf16(name).toStdString();
        return w;
    }
    QString pullText() const { return picker<QAbstractButton>(u"pnlPullUp")->text(); }
    int entries() const { return famImgSel->gridModel()->rowCount(); }
    // Clicks the select button that ImgGridDelegate places inside the entry; scrolling first puts
    // the entry's visual rect inside the viewport.
    void clickSelect(int row) {
        auto* grid = picker<QListView>(u"lvPro");
        const QModelIndex index = famImgSel->gridModel()->index(row);
        grid->scrollTo(index);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          ImgGridDelegate::selectButtonRect(grid->visualRect(index)).center());
    }

    CloudStandIn m_cloud;
    int m_totalPages = 1;
};

} // namespace

TEST_F(CloudPickerTest, OpeningSearchesPageOneWithTheEnvelopeTheServiceExpects) {
    click(u"btnCloudImg");
    ASSERT_NE(famImgSel, nullptr);
    EXPECT_TRUE(famImgSel->isVisible());
    // The picker records which screen opened it; only for this source does choosing hand the
    // picture to the product editor, as the last test shows.
    EXPECT_EQ(famImgSel->famImgSelFrom(), u"famOption_ProImg"_s);
    ASSERT_EQ(m_cloud.inners.size(), 1);
    EXPECT_EQ(m_cloud.inners[0], (QJsonObject{{u"OPER"_s, u"GET"_s},
                                              {u"SEARCH_STR"_s, u""_s},
                                              {u"PAGE_NO"_s, u"1"_s},
                                              {u"PAGE_SIZE"_s, u"30"_s}}));
    EXPECT_EQ(entries(), 30);
    EXPECT_EQ(pullText(), u"加载成功"_s);

    picker<QLineEdit>(u"edtSearch")->setText(u" 苹果 "_s);
    QTest::keyClick(picker<QLineEdit>(u"edtSearch"), Qt::Key_Return);
    ASSERT_EQ(m_cloud.inners.size(), 2);
    EXPECT_EQ(m_cloud.inners[1].value(u"SEARCH_STR"_s).toString(), u"苹果"_s);
    // The search text travels only inside the Base64 inner request, so its UTF-8 bytes do not
    // appear in the envelope.
    EXPECT_FALSE(m_cloud.envelopes[1].contains(u"苹果"_s.toUtf8()));
    const QJsonObject env = QJsonDocument::fromJson(m_cloud.envelopes[1]).object();
    EXPECT_EQ(env.value(u"PHONE_NO"_s).toString(), u"13800000000"_s);
    EXPECT_EQ(env.value(u"USER_ID"_s).toString(), u"42"_s);
    EXPECT_EQ(env.value(u"T_FROM"_s).toString(), u"电脑端"_s);
    EXPECT_TRUE(m_cloud.envelopeProblems.isEmpty()) << m_cloud.envelopeProblems.join(u'\n').toStdString();
    EXPECT_EQ(entries(), 30); // a new search replaces the grid
}

TEST_F(CloudPickerTest, PullingUpLoadsTheNextPagesUntilTheLast) {
    m_totalPages = 3;
    click(u"btnCloudImg");
    EXPECT_EQ(entries(), 30);
    // Both the method and a click on the pull panel load one more page, and the grid appends
    // rather than replaces.
    famImgSel->lvProPullUpLoadMore();
    EXPECT_EQ(entries(), 60);
    QTest::mouseClick(picker<QAbstractButton>(u"pnlPullUp"), Qt::LeftButton);
    EXPECT_EQ(entries(), 90);
    EXPECT_EQ(famImgSel->pvNowPage(), 3);
    ASSERT_EQ(m_cloud.inners.size(), 3);
    EXPECT_EQ(m_cloud.inners[1].value(u"PAGE_NO"_s).toString(), u"2"_s);
    EXPECT_EQ(m_cloud.inners[2].value(u"PAGE_NO"_s).toString(), u"3"_s);
    EXPECT_EQ(famImgSel->gridModel()->url(89), m_cloud.address() + u"pic/p3_29.png"_s);

    // At the last page the panel text changes and no request is sent.
    famImgSel->lvProPullUpLoadMore();
    EXPECT_EQ(pullText(), u"亲，我是有底线的"_s);
    EXPECT_EQ(m_cloud.inners.size(), 3);
}

TEST_F(CloudPickerTest, OnePageOnlyMeansNoFurtherRequest) {
    click(u"btnCloudImg");
    famImgSel->lvProPullUpLoadMore();
    EXPECT_EQ(pullText(), u"亲，我是有底线的"_s);
    EXPECT_EQ(m_cloud.inners.size(), 1);
}

// Each failure is shown as the only toast and leaves the 30 entries, yet the page counter still
// moves on, from 2 to 5 over the four cases; only the data-not-an-array reply adopts its
// total_page of 9.
TEST_F(CloudPickerTest, FailedRepliesAreShownAndLeaveTheGrid) {
    m_totalPages = 5;
    click(u"btnCloudImg");
    ASSERT_EQ(entries(), 30);
    const struct {
        const char* behaviour;
        CloudStandIn::Reply reply;
        const char16_t* toast;
        int totalPageAfter;
    } cases[] = {
        {"status code", {500, "boom"}, u"500", 5},
        {"not json", {200, "<html>busy</html>"}, u"<html>busy</html>", 5},
        {"refused", {200, "{\"result\":\"err\",\"msg\":\" 账号无效 \"}"}, u"账号无效", 5},
        {"data not an array",
         {200, "{\"result\":\"sucess\",\"total_page\":\"9\",\"data\":\"oops\"}"},
         u"oops",
         9},
    };
    int page = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // The handler captures the current case by reference and is used only within this
        // iteration.
        m_cloud.setPageHandler([&](const QJsonObject&) { return c.reply; });
        m_toasts->clear();
        famImgSel->lvProPullUpLoadMore();
        ++page;
        EXPECT_EQ(m_toasts->texts(), QStringList{QString::fromUtf16(c.toast)});
        EXPECT_EQ(entries(), 30);
        EXPECT_EQ(pullText(), u"加载成功"_s);
        EXPECT_EQ(famImgSel->pvNowPage(), page); // a failed page still counts
        EXPECT_EQ(famImgSel->pvTotalPage(), c.totalPageAfter);
    }
}

TEST_F(CloudPickerTest, WithoutAnAddressThePickerSaysSo) {
    // An empty CLOUD_URL stops the picker before any request, and the toast names the missing key.
    IniFile::write(m_station->iniPath(), u"SYS"_s, {{u"CLOUD_URL"_s, QString()}});
    click(u"btnCloudImg");
    ASSERT_EQ(m_toasts->texts().size(), 1);
    EXPECT_TRUE(m_toasts->texts().first().contains(u"CLOUD_URL"_s));
    EXPECT_EQ(entries(), 0);
    EXPECT_TRUE(m_cloud.envelopes.isEmpty());
}

TEST_F(CloudPickerTest, ChoosingHandsThePictureToTheEditorAndSavingDownloadsIt) {
    click(u"btnCloudImg");
    // Waits for the first thumbnail, so the choice also carries a picture to show.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return famImgSel->gridModel()->state(0) == ImgGridModel::State::Loaded; }, 5000));
    clickSelect(0);
    EXPECT_FALSE(famImgSel->isVisible());
    EXPECT_TRUE(famOption->isVisible());
    // The editor keeps the address as its picture source; with the thumbnail loaded it shows the
    // picture at once and hides the add-picture button.
    EXPECT_EQ(famOption->productsPage()->pictureSource(), m_cloud.address() + u"pic/p1_0.png"_s);
    EXPECT_FALSE(find<QLabel>(u"imgPro")->pixmap().isNull());
    EXPECT_FALSE(find<QAbstractButton>(u"btnAddImg")->isVisible());

    setText(u"edtProId", u"88"_s);
    setText(u"edtProName", u"云图"_s);
    setText(u"edtProSalePrice", u"1"_s);
    auto* tree = find<QTreeWidget>(u"tvProCls");
    // Files the product under 0001 by clicking that row in the editor's class tree.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                      tree->visualItemRect(itemOf(tree, u"0001"_s)).center());
    click(u"btnSavePro");
    EXPECT_EQ(m_toasts->texts().last(), u"保存成功"_s);
    // The picture is stored in the picture folder as 88.png, after the product id.
    EXPECT_TRUE(QFileInfo::exists(picFolder() + u"88.png"_s));
}

TEST_F(CloudPickerTest, ThumbnailsLoadInTheBackgroundAndBrokenOnesAreMarked) {
    m_cloud.setPageHandler([this](const QJsonObject&) {
        const QString a = m_cloud.address();
        // Four entries: one still loading when the others are done, one that fails, one without an
        // address and one that loads.
        const QByteArray body = u"{\"result\":\"sucess\",\"data\":[{\"oss_img_path\":\"%1pic/slow\"},"
                                "{\"oss_img_path\":\"%1pic/bad\"},{\"oss_img_path\":\"\"},"
                                "{\"oss_img_path\":\"%1pic/ok.png\"}]}"_s.arg(a)
                                    .toUtf8();
        return CloudStandIn::Reply{200, body};
    });
    click(u"btnCloudImg");
    // The grid is filled while the pictures are still on their way.
    ASSERT_EQ(entries(), 4);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return famImgSel->gridModel()->state(3) == ImgGridModel::State::Loaded; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return famImgSel->gridModel()->state(1) == ImgGridModel::State::Failed; }, 5000));
    // Checked after the others have finished, the first entry is still loading.
    EXPECT_EQ(famImgSel->gridModel()->state(0), ImgGridModel::State::Loading);

    // An entry without address cannot be chosen; the picker stays open.
    clickSelect(2);
    EXPECT_EQ(m_toasts->texts(), QStringList{u"图片选择失败"_s});
    EXPECT_TRUE(famImgSel->isVisible());

    // Choosing before the picture has arrived hands over the address; the save downloads it.
    clickSelect(0);
    EXPECT_FALSE(famImgSel->isVisible());
    EXPECT_EQ(famOption->productsPage()->pictureSource(), m_cloud.address() + u"pic/slow"_s);
    // No picture has arrived yet, so the editor shows none; only the address is handed over.
    EXPECT_TRUE(find<QLabel>(u"imgPro")->pixmap().isNull());
}

TEST_F(CloudPickerTest, SecondOpeningKeepsTheSearchTextAndStartsAtPageOne) {
    m_totalPages = 2;
    click(u"btnCloudImg");
    picker<QLineEdit>(u"edtSearch")->setText(u"pg"_s);
    QTest::mouseClick(picker<QAbstractButton>(u"btnSearch"), Qt::LeftButton);
    famImgSel->lvProPullUpLoadMore();
    ASSERT_EQ(famImgSel->pvNowPage(), 2);
    QTest::mouseClick(picker<QAbstractButton>(u"btnClose"), Qt::LeftButton);
    EXPECT_FALSE(famImgSel->isVisible());
    EXPECT_TRUE(famOption->isVisible());

    // The same picker object is reused on reopening; it keeps the search text but starts again at
    // page 1 with a fresh request.
    TfamImgSel* first = famImgSel;
    click(u"btnCloudImg");
    EXPECT_EQ(famImgSel, first);
    EXPECT_EQ(picker<QLineEdit>(u"edtSearch")->text(), u"pg"_s);
    EXPECT_EQ(famImgSel->pvNowPage(), 1);
    EXPECT_EQ(m_cloud.inners.last().value(u"SEARCH_STR"_s).toString(), u"pg"_s);
    EXPECT_EQ(m_cloud.inners.last().value(u"PAGE_NO"_s).toString(), u"1"_s);
    EXPECT_EQ(entries(), 30);
}

TEST_F(CloudPickerTest, PullGesturesPastTheEndLoadTheNextPage) {
    m_totalPages = 3;
    click(u"btnCloudImg");
    auto* grid = picker<QListView>(u"lvPro");
    QWidget* viewport = grid->viewport();
    // Scrolled to the end first, since the pull only counts past the end; processEvents lets the
    // scroll settle.
    grid->scrollToBottom();
    QApplication::processEvents();

    // The wheel: one notch past the end arms the panel, the second makes it ready, a pause releases.
    const auto notch = [&] {
        const QPointF pos(viewport->width() / 2.0, viewport->height() / 2.0);
        // A delta of -120 is one notch toward the end of the list.
        QWheelEvent wheel(pos, viewport->mapToGlobal(pos), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
    };
    notch();
    EXPECT_EQ(pullText(), u"上拉加载更多"_s);
    notch();
    EXPECT_EQ(pullText(), u"松开加载更多"_s);
    EXPECT_EQ(m_cloud.inners.size(), 1);
    // The wheel releases only after a pause, so the second request comes later, here within two
    // seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_cloud.inners.size() == 2; }, 2000));
    EXPECT_EQ(entries(), 60);
    EXPECT_EQ(pullText(), u"加载成功"_s);

    // A finger: dragged up past the end by more than the threshold, then lifted.
    grid->scrollToBottom();
    QApplication::processEvents();
    const QPoint start(viewport->width() / 2, viewport->height() - 10);
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, viewport->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(viewport, &e);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    // A 20-pixel drag arms the panel and 90 pixels makes it ready, so the threshold lies between
    // the two.
    send(QEvent::MouseMove, start - QPoint(0, 20), Qt::LeftButton);
    EXPECT_EQ(pullText(), u"上拉加载更多"_s);
    send(QEvent::MouseMove, start - QPoint(0, 90), Qt::LeftButton);
    EXPECT_EQ(pullText(), u"松开加载更多"_s);
    // Unlike the wheel, lifting the finger sends the request at once, so page 3 is there without
    // waiting.
    send(QEvent::MouseButtonRelease, start - QPoint(0, 90), Qt::NoButton);
    EXPECT_EQ(m_cloud.inners.size(), 3);
    EXPECT_EQ(entries(), 90);
}

TEST_F(CloudPickerTest, OpenedByAnotherScreenTheChoiceStaysInThePicker) {
    // Shown directly and opened as famAI rather than through btnCloudImg.
    fShowFrame(famImgSel, &m_host->window);
    famImgSel->famImgSel_Int(u"famAI"_s);
    ASSERT_EQ(entries(), 30);
    clickSelect(0);
    // For this source, choosing leaves the picker open and the editor's picture source empty.
    EXPECT_TRUE(famImgSel->isVisible());
    EXPECT_EQ(famOption->productsPage()->pictureSource(), QString());
}
