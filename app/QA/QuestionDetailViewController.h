#pragma once
// One question and its answers: the header with the asker, text, first picture, subject line, time
// and bounty, the answer rows below, and the answer bar. The asker raises the bounty, adopts and
// thanks answers and chats with an answerer; everybody else reports the question, answers it (with
// an optional picture) and, once answered, follows up with the asker in a chat.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/Views/BRVcamaraViewgate.h"
#include "app/Views/BaseViewController.h"
#include "app/Views/ImagePickerController.h"
#include "app/Views/KVLazyImageView.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextInput.h"

class QDetailCellView;
class AddAskCellView;

class QuestionDetailViewController : public UIBaseViewController,
                                     public KVLazyImageViewSingleClickDelegate,
                                     public ui::TableViewDataSource,
                                     public ui::TableViewDelegate,
                                     public ui::TextViewDelegate,
                                     public ui::ActionSheetDelegate,
                                     public imageSelectDelegate,
                                     public BRVcamaraViewgate {
public:
    // Sheet kinds (nCurSheetType and the sender's tag of btClickAcSheet).
    static constexpr int64_t kPictureSheet = 0, kPrizeSheet = 1, kReportSheet = 2;
    // What one bounty raise adds to the shown bounty.
    static constexpr int64_t kPrizeStep = 5;
    static constexpr double kKeyboardAnimationSeconds = 0.75;
    // Delay of the reload (or of leaving) after a server result.
    static constexpr double kActionDelaySeconds = 1.0;
    // A picture for an answer is redrawn at this size before its upload.
    static constexpr double kAnswerPictureSide = 200;

    // Create with std::make_shared, set the question (setDicQuestion, and setBEditContent from the
    // status area), hide the bottom bar and push it.
    explicit QuestionDetailViewController(std::string nibName = "QuestionDetailViewController");
    // Opened for a system message about a question: the question is loaded by its id; `messageRow`
    // is the message's own record (none from the chat screens).
    static std::shared_ptr<QuestionDetailViewController> forSystemMessage(
        const std::string& objectId, platform::Value messageRow = platform::Value::object());
    ~QuestionDetailViewController() override;

    void viewDidLoad() override;
    void responseUpdateData(std::shared_ptr<ResponseData> response, std::shared_ptr<KVError> error) override;

    // Stores the record and rebuilds the header from it.
    void refreshquestionHeadInfo(const platform::Value& question);
    // The answer list of askId again (first page only).
    void refreshData();
    void initTableHeaderView();

    // Navigation bar.
    void clickLeftBt(ui::Control&);
    void clickRightBt(ui::Control&);

    // Sheets: the sender's tag picks picture source (0), bounty (1) or report (2).
    void btClickAcSheet(ui::View& sender);
    void btClickPhoto(ui::Control&);
    void clickedButtonAtIndex(ui::ActionSheet& sheet, int64_t index) override;
    // 0 photo library, 1 camera.
    void showImagePicker(int64_t sourceType);
    // The picture for the answer, from the chooser, the camera or the crop screen.
    void selectedImage(const std::shared_ptr<ui::Image>& small, const std::shared_ptr<ui::Image>& big) override;
    void captureImage(const std::shared_ptr<ui::Image>& image) override;
    void uploadImage(const std::shared_ptr<ui::Image>& image);
    void receiveCroppedImage(const std::shared_ptr<ui::Image>& image) override { uploadImage(image); }

    // Answer bar.
    void btClickSend(ui::Control&);
    void btClickAddAnswer(ui::Control&);
    void btClickHideKeyboard(ui::GestureRecognizer&);
    void keyboardWillShow(const platform::Value& userInfo);
    void textViewDidBeginEditing(ui::TextView&) override;
    void textViewDidEndEditing(ui::TextView&) override;
    void textViewDidChange(ui::TextView&) override;

    // Row buttons; the sender's tag is the row index.
    void btClickAddQuestion(ui::Control&);
    void btClickAccpet(ui::Control&);
    void btClickThanks(ui::Control&);

    // Avatars (kinds 0, 1) and pictures (2, 3).
    void imageSingleClick(KVLazyImageView& view) override;

    // Table.
    int64_t numberOfRows(ui::TableView&, int64_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, ui::IndexPath indexPath) override;
    std::optional<double> heightForRow(ui::TableView&, ui::IndexPath indexPath) override;
    // Builds the view of answer row `row` (null outside the list).
    std::shared_ptr<AddAskCellView> getCellView(int64_t row);

    // Fields set by the openers.
    const platform::Value& dicQuestion() const { return dicQuestion_; }
    void setDicQuestion(platform::Value v) { dicQuestion_ = std::move(v); }
    bool bEditContent() const { return bEditContent_; }
    void setBEditContent(bool v) { bEditContent_ = v; }
    bool bSystemMsgFlag() const { return bSystemMsgFlag_; }
    void setBSystemMsgFlag(bool v) { bSystemMsgFlag_ = v; }
    const std::string& objectId() const { return objectId_; }
    void setObjectId(std::string v) { objectId_ = std::move(v); }

    // State.
    const std::string& askId() const { return askId_; }
    bool bIsMyAsk() const { return bIsMyAsk_; }
    bool bMyAswerFlag() const { return bMyAswerFlag_; }
    bool bAdopted() const { return bAdopted_; }
    bool bModifyPrize() const { return bModifyPrize_; }
    int64_t nCurSheetType() const { return nCurSheetType_; }
    int64_t nPrizeVal() const { return nPrizeVal_; }
    const std::optional<platform::Bytes>& dataObj() const { return dataObj_; }
    const std::optional<std::string>& attachId() const { return attachId_; }
    // The answers shown (empty while none are loaded).
    const platform::Value& answerRows() const;
    const std::shared_ptr<QDetailCellView>& qDetailCell() const { return qDetailCell_; }
    const std::shared_ptr<ui::Button>& rightBtn() const { return rightBtn_; }

    // Outlets of the layout file.
    std::shared_ptr<ui::TableView> tableViewQuestion() const { return tableViewQuestion_.lock(); }
    std::shared_ptr<ui::View> viewSendBk() const { return viewSendBk_.lock(); }
    std::shared_ptr<ui::View> viewContenSend() const { return viewContenSend_.lock(); }
    std::shared_ptr<ui::TextView> textViewSend() const { return textViewSend_.lock(); }
    std::shared_ptr<ui::Label> labPlaceholder() const { return labPlaceholder_.lock(); }
    std::shared_ptr<ui::Button> btSend() const { return btSend_.lock(); }
    std::shared_ptr<ui::Button> btPhoto() const { return btPhoto_.lock(); }
    std::shared_ptr<ui::Button> btAddAnswer() const { return btAddAnswer_.lock(); }
    ui::LayoutConstraint& layoutConstSendViewBottom() { return layoutConstSendViewBottom_; }
    void setOutlets(std::weak_ptr<ui::TableView> table, std::weak_ptr<ui::View> sendBk, std::weak_ptr<ui::View> content,
                    std::weak_ptr<ui::TextView> text, std::weak_ptr<ui::Label> placeholder,
                    std::weak_ptr<ui::Button> send, std::weak_ptr<ui::Button> photo,
                    std::weak_ptr<ui::Button> addAnswer);
    // Places the answer bar from its bottom constraint.
    void viewDidLayoutSubviews() override;

private:
    std::shared_ptr<QuestionDetailViewController> selfDetail();
    // Stops listening, tells the question list to reload after an adoption or a raise, and pops.
    void leave();
    void checkOwnership();
    void applyOwnership();
    void askAnswers();
    void applyAnswers(const platform::Value& info);
    // The answer input gives up the focus (the keyboard goes) and the bar returns to the bottom.
    void hideKeyboard();
    void afterAction(const platform::Value& data, bool reload);
    void raisePrizeShown();
    void sendAnswer();
    void uploadPicture(const std::shared_ptr<ui::Image>& picture);
    void setSendEnabled(bool enabled);
    void openChat(const platform::Value& record, int64_t answerType);
    void openMemberPage(const platform::Value& record);
    const platform::Value* answerAt(int64_t row) const;
    double rowHeight(const platform::Value& answer) const;
    void moveSendBar(double bottom, bool animated);

    platform::Value dicQuestion_;
    bool bEditContent_ = false;
    bool bSystemMsgFlag_ = false;
    std::string objectId_;
    std::string askId_;
    bool bIsMyAsk_ = false;
    // Empty, or one page holder [answers, 0].
    platform::Value groupList_ = platform::Value::array();
    std::shared_ptr<QDetailCellView> qDetailCell_;
    bool bMyAswerFlag_ = false;
    bool bAdopted_ = false;
    bool bModifyPrize_ = false;
    std::shared_ptr<ui::Button> backBtn_, rightBtn_;
    int64_t nCurSheetType_ = 0;
    int64_t nPrizeVal_ = 0;
    std::optional<platform::Bytes> dataObj_;
    std::optional<std::string> attachId_;
    // Picture uploads still waiting for their reply, and an answer held until they end.
    int uploadsOutstanding_ = 0;
    bool sendPending_ = false;

    std::weak_ptr<ui::TableView> tableViewQuestion_;
    std::weak_ptr<ui::View> viewSendBk_, viewContenSend_;
    std::weak_ptr<ui::TextView> textViewSend_;
    std::weak_ptr<ui::Label> labPlaceholder_;
    std::weak_ptr<ui::Button> btSend_, btPhoto_, btAddAnswer_;
    ui::LayoutConstraint layoutConstSendViewBottom_{"viewSendBk.bottom", 0};
};
