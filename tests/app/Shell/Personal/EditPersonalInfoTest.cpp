// The profile editor against the local API server: its rows, pickers, avatar and save.
#include <gtest/gtest.h>

#include <fstream>

#include "app/Common/Utility.h"
#include "app/Shell/EditPersonalInfoViewController.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImagePicker.h"
#include "platform/ui/TableViewCell.h"
#include "tests/app/Shell/Personal/PersonalTestSupport.h"

namespace {

namespace t = ui::testing;
using Editor = EditPersonalInfoViewController;

// Stands in for the editor's delegate and records the clock time of each refreshUserInfo call.
// Tests can then check both whether and when the editor told it.
struct OpenerDouble : EditPersonalInfoDelegate {
    std::vector<double> refreshedAt;
    void refreshUserInfo() override { refreshedAt.push_back(platform::Clock::now()); }
};

// The photo library holds one 400 x 300 picture; there is no camera.
struct LibraryDouble : ui::PictureSource {
    // A 400 x 300 RGBA picture, four bytes per pixel, every byte 200.
    std::shared_ptr<ui::Image> picture = ui::Image::fromPixels(400, 300, std::vector<uint8_t>(400 * 300 * 4, 200));
    std::vector<std::shared_ptr<ui::Image>> library() const override { return {picture}; }
};

// Decodes base64 by adding six bits per alphabet index and emitting the top eight whenever eight
// or more are pending. Example "QQ==": Q is 16, giving 6 bits. The second Q makes 16<<6|16 = 1040
// with 12 bits, so 1040>>4 = 65 is emitted and 4 bits remain. Then '=' is outside the alphabet and
// stops the loop, giving {65}.
std::vector<uint8_t> base64Decode(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<uint8_t> out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        auto at = alphabet.find(c);
        // Any character outside the alphabet, padding included, ends decoding; bits still pending
        // are dropped.
        if (at == std::string::npos) break;
        bits = (bits << 6) | uint32_t(at);
        // count never exceeds 12, so the bits read always lie within the 32 kept. The uint8_t cast
        // drops the higher bits that were already emitted.
        if ((count += 6) >= 8) out.push_back(uint8_t(bits >> (count -= 8)));
    }
    return out;
}

class EditPersonalInfoTest : public personaltest::PersonalTest {
protected:
    // The editor pushed on the home tab, its profile loaded.
    std::shared_ptr<Editor> openEditor() {
        // A fresh editor per call, but the shared opener double is its delegate, so refresh times
        // add up across editors in one test.
        auto editor = std::make_shared<Editor>();
        editor->setDelegate(opener);
        tab().getCurrentNavController()->pushViewController(editor, false);
        t::runUntilIdle();
        // Ready once all kItemCount row groups exist and its view has gone idle; otherwise null,
        // so callers ASSERT.
        if (!waitFor([&] { return editor->groupList().size() == Editor::kItemCount; })) return nullptr;
        if (!waitForIdle(editor->view())) return nullptr;
        return editor;
    }
    // The texts of a row's cell.
    static std::vector<std::string> rowTexts(const std::shared_ptr<Editor>& editor, int64_t row) {
        // Rows are in section 0.
        return t::texts(editor->tableViewPersonalInfo()->cellForRow({0, row}));
    }
    static double rowHeight(const std::shared_ptr<Editor>& editor, int64_t row) {
        // The height comes from the table's rect for the row.
        return editor->tableViewPersonalInfo()->rectForRow({0, row}).height();
    }
    static std::string record(const std::shared_ptr<Editor>& editor, int64_t item, const char* key) {
        return (*editor->rowRecord(item))[key].get<std::string>();
    }
    // Taps the row of the cascading picker's column reading `name`, after the column is filled.
    bool choose(const std::shared_ptr<Editor>& editor, int level, const std::string& name) {
        // Each column is filled after the choice in the one before, and some only after a server
        // reply, so the wait comes before the search.
        auto picker = editor->locatePicker();
        if (!picker || !waitFor([&] { return !picker->rows(level).empty(); })) return false;
        for (const auto& row : picker->rows(level))
            if (row.labText->text() == name) return t::tap(row.labText);
        return false;
    }
    // Saves and waits for the reply's toast; the last save's parameters.
    apiserver::Pairs save(const std::shared_ptr<Editor>& editor) {
        // Counting first lets the wait target exactly one new request, even after earlier saves.
        const size_t before = server.requestsFor("member/editprofile").size();
        // The save is the last right bar item.
        EXPECT_TRUE(t::tap(editor->navigationItem().rightBarButtonItems().back()));
        EXPECT_TRUE(waitForRequests("member/editprofile", before + 1));
        // The toast marks that the reply has been handled, not just sent.
        EXPECT_TRUE(waitFor([] { return !t::toasts().empty(); }));
        auto requests = server.requestsFor("member/editprofile");
        // Empty pairs when no request arrived, so param then yields "<missing>".
        return requests.empty() ? apiserver::Pairs{} : requests.back().formParams;
    }
    static std::string param(const apiserver::Pairs& pairs, const std::string& key) {
        for (const auto& [k, v] : pairs)
            if (k == key) return v;
        // The marker tells an absent key apart from an empty value.
        return "<missing>";
    }

    // One double per test, shared by every editor the test opens.
    std::shared_ptr<OpenerDouble> opener = std::make_shared<OpenerDouble>();
};

TEST_F(EditPersonalInfoTest, RowsFromTheReplyAndASaveInWireOrderThatUpdatesTheProfile) {
    // The stored profile has an identity and a signature, while the reply below sends an empty
    // signature.
    launchAs({{"StudentTypeID", "senior"}, {"sSignature", "存着的签名"}});
    // Ids that come as numbers are read as their decimal text.
    profileReplies({{"SexID", "female"}, {"UniversityID", 1001}, {"SpecialityID", 50103}, {"sSignature", ""}});
    auto editor = openEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->navigationItem().title(), "编辑个人信息");
    // The profile request carries the member id, the login name and the session key.
    auto request = params(server.requestsFor("member/profile")[0]);
    EXPECT_EQ(request["MemberID"], "10086");
    EXPECT_EQ(request["sLoginName"], "13800138000");
    EXPECT_EQ(request["SID"], personaltest::kSession);

    EXPECT_EQ(editor->labSex()->text(), "女");
    EXPECT_EQ(editor->labIdentity()->text(), "研究生");
    EXPECT_EQ(rowTexts(editor, Editor::kGraduate).front(), "就读研校");
    EXPECT_EQ(editor->labSeniorCollege()->text(), "南京大学");
    EXPECT_EQ(rowTexts(editor, Editor::kGraduate).back(), "汉语言文字学");
    EXPECT_EQ(editor->labGooddiscipLine()->text(), "英语、汉语言文字学");
    EXPECT_EQ(editor->textFieldName()->text(), "林晓雨");
    // The stored signature wins over the reply's empty one.
    EXPECT_EQ(editor->textViewSignature()->text(), "存着的签名");
    // Nine rows. The graduate row is 78 when it carries a speciality line and 50 without one, as
    // the next test shows.
    const double heights[] = {60, 50, 50, 50, 50, 50, 78, 50, 50};
    for (int64_t row = 0; row < Editor::kItemCount; ++row) EXPECT_EQ(rowHeight(editor, row), heights[row]) << row;

    auto sent = save(editor);
    EXPECT_EQ(t::toasts(), std::vector<std::string>{"资料修改成功"});
    // The save's parameters must come in exactly this order, with the session key and device id
    // last.
    const std::vector<std::string> order = {"sAvatar",         "sName",        "SexID",      "sPhone",
                                            "NowUniversityID", "UniversityID", "BeGoodAtID", "SpecialityID",
                                            "StudentTypeID",   "sSignature",   "SID",        "DeviceID"};
    std::vector<std::string> keys;
    for (const auto& [k, v] : sent) keys.push_back(k);
    EXPECT_EQ(keys, order);
    // Numeric ids from the reply go out as their decimal text.
    EXPECT_EQ(param(sent, "UniversityID"), "1001");
    EXPECT_EQ(param(sent, "SpecialityID"), "50103");
    EXPECT_EQ(param(sent, "SexID"), "female");
    // These values come from the reply fixture, not from the overrides above.
    EXPECT_EQ(param(sent, "NowUniversityID"), "1032");
    EXPECT_EQ(param(sent, "BeGoodAtID"), "english");
    EXPECT_EQ(param(sent, "StudentTypeID"), "senior");
    EXPECT_EQ(param(sent, "sSignature"), "存着的签名");

    // The opener hears of it 1.0 s after the reply, then the screen closes.
    const double repliedAt = platform::Clock::now();
    // Nothing at 0.9 s; at 1.1 s one refresh close to 1.0 s after the reply; after 1.6 s the
    // editor is no longer on top.
    t::advance(0.9);
    EXPECT_TRUE(opener->refreshedAt.empty());
    EXPECT_EQ(top(), editor);
    t::advance(0.2);
    ASSERT_EQ(opener->refreshedAt.size(), 1u);
    EXPECT_NEAR(opener->refreshedAt[0] - repliedAt, 1.0, 0.05);
    t::advance(0.5);
    EXPECT_NE(top(), editor);

    // The saved fields are also written to the profile file.
    auto file = DataModel::loadDataFromFile();
    ASSERT_TRUE(file);
    EXPECT_EQ((*file)["sName"], "林晓雨");
    EXPECT_EQ((*file)["SexID"], "female");
    EXPECT_EQ((*file)["UniversityID"], "1001");
    EXPECT_EQ((*file)["SpecialityID"], "50103");
    EXPECT_EQ((*file)["sSignature"], "存着的签名");
    EXPECT_EQ((*file)["StudentTypeID"], "senior");
}

TEST_F(EditPersonalInfoTest, GraduateSchoolAndSubjectsThroughTheirPickers) {
    launchAs();
    // Without a speciality the graduate row has no speciality line and stays at 50.
    profileReplies({{"sSpeciality", ""}, {"SpecialityID", ""}, {"sBeGoodAt", ""}, {"BeGoodAtID", ""}});
    auto editor = openEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(rowTexts(editor, Editor::kGraduate).front(), "目标研校");
    EXPECT_EQ(rowHeight(editor, Editor::kGraduate), 50);

    // Without a speciality the subjects wait for it.
    ASSERT_TRUE(t::tap(editor->labGooddiscipLine()));
    EXPECT_EQ(t::toasts(), std::vector<std::string>{"请选择专业"});
    EXPECT_FALSE(editor->locateMultPicker());
    // Lets the toast go before the next tap.
    t::advance(1.5);

    ASSERT_TRUE(t::tap(editor->labSeniorCollege()));
    // The school picker loads provinces from the server before it appears.
    ASSERT_TRUE(waitForRequests("fieldenum/province", 1));
    ASSERT_TRUE(waitFor([&] { return editor->locatePicker() != nullptr; }));
    EXPECT_EQ(editor->locatePicker()->nCurMode(), 1);
    t::advance(0.4);
    // Four cascading columns (province, university, faculty, speciality), each choice filling the
    // next.
    ASSERT_TRUE(choose(editor, 0, "江苏"));
    ASSERT_TRUE(choose(editor, 1, "南京大学"));
    ASSERT_TRUE(choose(editor, 2, "文学院"));
    ASSERT_TRUE(choose(editor, 3, "中国古代文学"));
    // Choosing the province requested its universities with the province's id.
    EXPECT_EQ(params(server.requestsFor("university/university")[0])["ProvinceID"], "3");
    ASSERT_TRUE(t::tap(editor->locatePicker()->saveButton()));
    t::advance(0.4);
    EXPECT_FALSE(editor->locatePicker());
    // With a speciality chosen, the row grows to 78 and shows the speciality as its last text, and
    // its record keeps the id.
    EXPECT_EQ(rowHeight(editor, Editor::kGraduate), 78);
    EXPECT_EQ(rowTexts(editor, Editor::kGraduate).back(), "中国古代文学");
    EXPECT_EQ(record(editor, Editor::kGraduate, "specialityId"), "50105");

    ASSERT_TRUE(t::tap(editor->labGooddiscipLine()));
    auto sheet = editor->locateMultPicker();
    ASSERT_TRUE(sheet);
    t::advance(0.4);
    ASSERT_EQ(sheet->mtbArrayFirst().size(), 5u);
    EXPECT_EQ(sheet->mtbArrayFirst().back().sid, "50103");  // the stored speciality closes the list
    // The sheet takes several picks; the first two entries are chosen.
    ASSERT_TRUE(t::tap(sheet->mtbArrayFirst()[0].labText));
    ASSERT_TRUE(t::tap(sheet->mtbArrayFirst()[1].labText));
    ASSERT_TRUE(t::tap(sheet->saveButton()));
    t::advance(0.4);
    // Ids are joined with semicolons, names with the enumeration comma.
    EXPECT_EQ(record(editor, Editor::kSubjects, "beGoodAtId"), "english;math");
    EXPECT_EQ(record(editor, Editor::kSubjects, "content"), "英语、数学");
    // The label lists the chosen subjects and then the speciality, three names in all.
    EXPECT_EQ(editor->labGooddiscipLine()->text(), "英语、数学、中国古代文学");

    // The save sends the new choices, and after the reply the model holds the new subjects, school
    // and speciality.
    auto sent = save(editor);
    EXPECT_EQ(param(sent, "BeGoodAtID"), "english;math");
    EXPECT_EQ(param(sent, "UniversityID"), "1001");
    EXPECT_EQ(param(sent, "SpecialityID"), "50105");
    auto& profile = DataModel::getModel();
    EXPECT_EQ(Utility::convertToString(profile.beGoodAt()), "english;math");
    EXPECT_EQ(Utility::convertToString(profile.seniorUniversity()), "南京大学");
    EXPECT_EQ(Utility::convertToString(profile.speciality()), "中国古代文学");
}

TEST_F(EditPersonalInfoTest, ATypedNicknameSurvivesAPickerAndACancelledSheetNoLongerBlocksTheSave) {
    launchAs();
    auto editor = openEditor();
    ASSERT_TRUE(editor);
    // Typed text is appended to the loaded nickname.
    ASSERT_TRUE(t::type(editor->textFieldName(), "ab"));
    auto table = editor->tableViewPersonalInfo();
    // Scrolls to the bottom so the signature's text view is on screen before typing into it.
    table->setContentOffset({0, table->contentSize().height - table->frame().height()});
    table->layoutIfNeeded();
    ASSERT_TRUE(t::type(editor->textViewSignature(), "!"));
    // A tap near the top of the table ends editing.
    ASSERT_TRUE(t::tap(table, ui::Point{20, table->bounds().y() + 30}));
    // Scrolls back so the sex row is visible again.
    table->setContentOffset({0, 0});
    table->layoutIfNeeded();

    // A cancelled sheet lets go of its field.
    ASSERT_TRUE(t::tap(editor->labSex()));
    t::advance(0.4);
    ASSERT_TRUE(editor->locateSectionPicker());
    ASSERT_TRUE(t::tap(editor->locateSectionPicker()->cancelButton()));
    t::advance(0.4);
    EXPECT_FALSE(editor->locateSectionPicker());

    // A sex chosen after the nickname was typed keeps the typed nickname.
    ASSERT_TRUE(t::tap(editor->labSex()));
    t::advance(0.4);
    auto sheet = editor->locateSectionPicker();
    ASSERT_TRUE(sheet);
    // Spins column 0 to its second row, which the label then shows as male.
    ASSERT_TRUE(t::spin(sheet->locatePicker(), 0, 1));
    ASSERT_TRUE(t::tap(sheet->saveButton()));
    t::advance(0.4);
    EXPECT_EQ(editor->labSex()->text(), "男");
    // Both typed texts survive the picker rebuilding the rows.
    EXPECT_EQ(editor->textFieldName()->text(), "林晓雨ab");
    EXPECT_EQ(editor->textViewSignature()->text(), "一战上岸，二战不慌。!");

    // A sheet still on show holds the save back.
    ASSERT_TRUE(t::tap(editor->labIdentity()));
    t::advance(0.4);
    // The save is refused locally while a sheet is showing, and no request goes out.
    ASSERT_TRUE(t::tap(editor->navigationItem().rightBarButtonItems().back()));
    EXPECT_EQ(t::toasts(), std::vector<std::string>{"请保存选择信息"});
    EXPECT_TRUE(server.requestsFor("member/editprofile").empty());
    t::advance(1.5);
    // The identity sheet is still there to cancel.
    ASSERT_TRUE(t::tap(editor->locateSectionPicker()->cancelButton()));
    t::advance(0.4);

    // A refused save leaves the screen with the edits.
    server.setReply("member/editprofile", apiserver::Reply::status(-2, "昵称已被占用"));
    auto sent = save(editor);
    EXPECT_EQ(t::toasts(), std::vector<std::string>{"昵称已被占用"});
    // The sent values are the edited ones.
    EXPECT_EQ(param(sent, "sName"), "林晓雨ab");
    EXPECT_EQ(param(sent, "SexID"), "male");
    EXPECT_EQ(param(sent, "sSignature"), "一战上岸，二战不慌。!");
    // After the toast the editor stays with its edits. The opener is not refreshed and nothing is
    // written to the profile file.
    t::advance(1.5);
    EXPECT_EQ(top(), editor);
    EXPECT_EQ(editor->textFieldName()->text(), "林晓雨ab");
    EXPECT_TRUE(opener->refreshedAt.empty());
    EXPECT_FALSE(DataModel::loadDataFromFile());
}

TEST_F(EditPersonalInfoTest, TheAvatarSentIsTheChosenOneElseTheDownloadedOneNeverThePlaceholder) {
    launchAs();
    // The downloaded avatar, already in the picture cache.
    const std::string url = server.baseURL() + "avatar/10086.png";
    {
        // A 64 x 48 picture saved as PNG at the path the lazy image view uses for this URL, so the
        // editor finds it already cached.
        auto downloaded = ui::Image::fromPixels(64, 48, std::vector<uint8_t>(64 * 48 * 4, 90));
        std::filesystem::create_directories(KVLazyImageView::cacheFolder());
        std::ofstream out(KVLazyImageView::cachePathForURL(url), std::ios::binary);
        const auto png = downloaded->pngData();
        out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
    // Decodes the sent base64 and reads the picture's size; 0 x 0 when the bytes do not form a
    // picture.
    auto sentAvatarSize = [&](const apiserver::Pairs& sent) {
        auto picture = ui::Image::fromBytes(base64Decode(param(sent, "sAvatar")));
        return picture ? picture->size() : ui::Size{0, 0};
    };

    profileReplies({{"sAvatar", url}});
    auto editor = openEditor();
    ASSERT_TRUE(editor);
    // With nothing picked, the cached download goes at its own 64 x 48.
    EXPECT_EQ(sentAvatarSize(save(editor)), (ui::Size{64, 48}));
    // Lets this editor finish before the next one opens.
    t::advance(2);

    // No avatar at all: the placeholder is not sent.
    profileReplies({{"sAvatar", ""}});
    editor = openEditor();
    ASSERT_TRUE(editor);
    // The parameter is sent, but empty.
    EXPECT_EQ(param(save(editor), "sAvatar"), "");
    t::advance(2);

    // A picture chosen in this edit goes as 200 x 200, also after a picker rebuilt the rows.
    ui::ImagePicker::setPictureSource(std::make_shared<LibraryDouble>());
    profileReplies({{"sAvatar", url}});
    editor = openEditor();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(t::tap(editor->kvlUserHead()));
    ASSERT_EQ(t::sheets().size(), 1u);
    EXPECT_EQ(t::sheets()[0]->numberOfButtons(), 2);  // no camera here
    ASSERT_TRUE(t::answerSheet("从相册里选择"));
    t::advance(0.5);
    auto picker = std::dynamic_pointer_cast<ui::ImagePicker>(t::presented().back());
    ASSERT_TRUE(picker);
    // Picks the double's 400 x 300 picture.
    picker->pick(std::make_shared<LibraryDouble>()->picture);
    t::advance(0.5);
    ASSERT_TRUE(editor->chosenAvatar());
    // The count of two comes from the two saves earlier in this test.
    EXPECT_TRUE(server.requestsFor("member/editprofile").size() == 2u);  // nothing sent before the save
    // Saving a sex sheet rebuilds the rows, and the head must still show the chosen picture
    // afterwards.
    ASSERT_TRUE(t::tap(editor->labSex()));
    t::advance(0.4);
    ASSERT_TRUE(t::tap(editor->locateSectionPicker()->saveButton()));
    t::advance(0.4);
    EXPECT_EQ(editor->kvlUserHead()->lazyImageView()->image(), editor->chosenAvatar());
    // The 400 x 300 pick is sent scaled to 200 x 200.
    EXPECT_EQ(sentAvatarSize(save(editor)), (ui::Size{200, 200}));
    ui::ImagePicker::setPictureSource(nullptr);
}

TEST_F(EditPersonalInfoTest, KeyboardMovesTheTableAndTheObserverEndsWithTheScreen) {
    launchAs();
    auto editor = openEditor();
    ASSERT_TRUE(editor);
    auto table = editor->tableViewPersonalInfo();
    // Heights taken before any keyboard shows.
    const double fullHeight = table->frame().height(), keyboard = ui::TextInput::keyboardFrame().height();
    // Typing raises the keyboard. After a second the bottom constraint equals the keyboard height,
    // and the table is that much shorter.
    ASSERT_TRUE(t::type(editor->textFieldPhone(), "1"));
    t::advance(1);
    EXPECT_EQ(editor->layoutConstTableViewBottom().constant, keyboard);
    EXPECT_EQ(table->frame().height(), fullHeight - keyboard);
    // Toward the bottom, as far as the phone row stays in sight.
    EXPECT_EQ(table->contentOffset().y, table->rectForRow({0, Editor::kPhone}).y());
    // Ending the edit puts the constraint and the height back.
    ASSERT_TRUE(t::tap(table, ui::Point{20, table->bounds().y() + 30}));
    EXPECT_EQ(editor->layoutConstTableViewBottom().constant, 0);
    EXPECT_EQ(table->frame().height(), fullHeight);

    // The nickname stays on screen while it is typed, and what was typed survives its row
    // scrolling out of sight and back.
    table->setContentOffset({0, 0});
    table->layoutIfNeeded();
    ASSERT_TRUE(t::type(editor->textFieldName(), "x"));
    t::advance(1);
    // Still first responder a second after typing began, so the keyboard's move did not end the
    // edit.
    EXPECT_TRUE(editor->textFieldName()->isFirstResponder());
    ASSERT_TRUE(t::type(editor->textFieldName(), "y"));
    EXPECT_TRUE(t::tap(table, ui::Point{20, table->bounds().y() + 30}));
    // Keeps the field typed into, to compare once its row is rebuilt.
    auto typedInto = editor->textFieldName();
    // Scrolling 200 down and back builds the nickname row again with a new field, which must still
    // show the typed text.
    table->setContentOffset({0, 200});
    table->layoutIfNeeded();
    table->setContentOffset({0, 0});
    table->layoutIfNeeded();
    EXPECT_NE(editor->textFieldName(), typedInto);
    EXPECT_EQ(editor->textFieldName()->text(), "林晓雨xy");
    // The phone gained the earlier "1": eleven digits plus one makes twelve.
    EXPECT_EQ(editor->textFieldPhone()->text(), "138001380001");

    // Pops the editor and drops every strong reference the test holds, then checks that the editor
    // is freed.
    std::weak_ptr<Editor> weak = editor;
    tab().getCurrentNavController()->popViewController(false);
    editor.reset();
    table.reset();
    typedInto.reset();
    t::advance(1);
    EXPECT_TRUE(weak.expired());
    // A keyboard after the screen is gone reaches nobody.
    platform::NotificationCenter::defaultCenter().post(
        ui::KeyboardDidShowNotification, nullptr,
        {{"frameEnd", {{"x", 0}, {"y", 352}, {"width", 320}, {"height", 216}}}});
}

TEST_F(EditPersonalInfoTest, SaveBeforeTheProfileHasComeSendsNothing) {
    launchAs();
    // The profile reply never comes.
    server.setReply("member/profile", apiserver::Reply::silent());
    auto editor = std::make_shared<Editor>();
    // Pushed without a delegate, unlike in openEditor.
    tab().getCurrentNavController()->pushViewController(editor, false);
    t::runUntilIdle();
    ASSERT_TRUE(waitForRequests("member/profile", 1));
    // Tapped after the profile request is seen, with no reply yet: nothing is sent and the table
    // stays empty.
    ASSERT_TRUE(t::tap(editor->navigationItem().rightBarButtonItems().back()));
    t::runUntilIdle();
    EXPECT_TRUE(server.requestsFor("member/editprofile").empty());
    EXPECT_EQ(editor->tableViewPersonalInfo()->numberOfRows(0), 0);
}

}  // namespace
