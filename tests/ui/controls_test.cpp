#include "engine/ui/utf8.h"
#include "tests/ui/ui_fixture.h"

namespace pel::ui::testing {
namespace {

TEST_F(UiTest, SetWithoutNotifyRunsNoListenerAndSetRunsThemOncePerChange) {
    Object* root = canvas("Canvas");
    auto* toggle = fill<Image>(root, "Toggle")->object().addComponent<Toggle>();
    auto* slider = fill<Image>(root, "Slider")->object().addComponent<Slider>();
    auto* field = fill<Image>(root, "Field")->object().addComponent<InputField>();
    std::vector<std::string> calls;
    toggle->onValueChanged().addListener(
        [&](bool on) { calls.push_back(std::string("toggle ") + (on ? "on" : "off")); });
    slider->onValueChanged().addListener(
        [&](float v) { calls.push_back("slider " + std::to_string(v)); });
    field->onValueChanged().addListener([&](std::string t) { calls.push_back("field " + t); });

    toggle->setIsOnWithoutNotify(false);
    slider->setValueWithoutNotify(0.5f);
    field->setTextWithoutNotify("quiet");
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(toggle->isOn());
    EXPECT_EQ(slider->value(), 0.5f);
    EXPECT_EQ(field->text(), "quiet");

    toggle->setIsOn(true);
    toggle->setIsOn(true);  // unchanged: no call
    slider->setValue(0.25f);
    slider->setValue(0.25f);
    field->setText("loud");
    field->setText("loud");
    EXPECT_EQ(calls, (std::vector<std::string>{"toggle on", "slider 0.250000", "field loud"}));

    // Values are clamped (and rounded for whole numbers) before the comparison.
    calls.clear();
    slider->setValue(7);
    slider->setValue(9);
    slider->setWholeNumbers(true);
    slider->setMaxValue(10);
    slider->setValue(3.4f);
    EXPECT_EQ(calls, (std::vector<std::string>{"slider 1.000000", "slider 3.000000"}));
}

TEST_F(UiTest, ToggleFlipsOnClickAndShowsItsCheckMark) {
    Object* root = canvas("Canvas");
    Image* box = element(root, "Box", {0, 0}, {0, 0}, {0, 0}, {0, 0}, {100, 100});
    Image* mark = fill(&box->object(), "Mark");
    auto* toggle = box->object().addComponent<Toggle>();
    toggle->setGraphic(mark);
    std::vector<bool> values;
    toggle->onValueChanged().addListener([&](bool on) { values.push_back(on); });
    EXPECT_TRUE(mark->enabled());
    tap({50, 50});  // the press lands on the mark; the toggle above it takes it
    EXPECT_FALSE(toggle->isOn());
    EXPECT_FALSE(mark->enabled());
    tap({50, 50});  // the mark is hidden now: the box takes the press
    EXPECT_EQ(values, (std::vector<bool>{false, true}));
    EXPECT_TRUE(mark->enabled());
}

TEST_F(UiTest, SliderFollowsTheFingerAndMovesItsFillAndHandle) {
    Object* root = canvas("Canvas");
    // A 400-pixel track from x = 200; the fill and the handle live inside it.
    Image* track = element(root, "Track", {0, 0}, {0, 0}, {0, 0}, {200, 100}, {400, 40});
    auto* slider = track->object().addComponent<Slider>();
    Image* fillImage = fill(&track->object(), "Fill");
    Image* handle =
        element(&track->object(), "Handle", {0, 0}, {0, 1}, {0.5f, 0.5f}, {0, 0}, {20, 0});
    slider->setFillRect(&fillImage->rectTransform());
    slider->setHandleRect(&handle->rectTransform());
    slider->setMinValue(0);
    slider->setMaxValue(100);
    std::vector<float> values;
    slider->onValueChanged().addListener([&](float v) { values.push_back(v); });

    press({300, 120});
    EXPECT_FLOAT_EQ(slider->value(), 25);
    moveTo({500, 500});  // off the track the finger still drags
    EXPECT_FLOAT_EQ(slider->value(), 75);
    EXPECT_FLOAT_EQ(fillImage->rectTransform().anchorMax().x, 0.75f);
    EXPECT_FLOAT_EQ(handle->rectTransform().screenRect().center().x, 500);
    moveTo({900, 500});
    release({900, 500});
    EXPECT_EQ(values, (std::vector<float>{25, 75, 100}));

    slider->setDirection(Slider::Direction::RightToLeft);
    press({300, 120});
    release({300, 120});
    EXPECT_FLOAT_EQ(slider->value(), 75);
    EXPECT_FLOAT_EQ(fillImage->rectTransform().anchorMin().x, 0.25f);

    slider->setInteractable(false);
    press({500, 120});
    release({500, 120});
    EXPECT_FLOAT_EQ(slider->value(), 75);
}

TEST_F(UiTest, PasswordFieldShowsOneAsteriskPerCodePoint) {
    Object* root = canvas("Canvas");
    auto* field = fill<Image>(root, "Field")->object().addComponent<InputField>();
    Text* shown = fill<Text>(&field->object(), "Text");
    Text* placeholder = fill<Text>(&field->object(), "Placeholder");
    field->setTextComponent(shown);
    field->setPlaceholder(placeholder);
    EXPECT_TRUE(placeholder->enabled());

    field->setContentType(InputField::ContentType::Password);
    field->setText("pässwörd");
    EXPECT_EQ(field->text(), "pässwörd");
    EXPECT_EQ(field->displayText(), "********");
    EXPECT_EQ(shown->text(), "********");
    EXPECT_FALSE(placeholder->enabled());

    field->setContentType(InputField::ContentType::Standard);
    EXPECT_EQ(shown->text(), "pässwörd");
}

TEST_F(UiTest, CharacterLimitCountsCodePoints) {
    struct Case {
        const char* text;
        int limit;
        const char* kept;
    };
    const Case cases[] = {
        {"pässwörd", 4, "päss"},
        {"pässwörd", 6, "pässwö"},
        {"pässwörd", 8, "pässwörd"},
        {"パスワード", 3, "パスワ"},
        {"a😀b", 2, "a😀"},
        {"abc", 0, "abc"},
        // A stray byte counts as one and is kept as it is.
        {"a\xff"
         "bc",
         2, "a\xff"},
    };
    Object* root = canvas("Canvas");
    auto* field = fill<Image>(root, "Field")->object().addComponent<InputField>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        field->setCharacterLimit(0);
        field->setText(c.text);
        field->setCharacterLimit(c.limit);
        EXPECT_EQ(field->text(), c.kept);
        field->setText(c.text);
        EXPECT_EQ(field->text(), c.kept);
    }
    EXPECT_EQ(utf8::mask("a\xff"
                         "bc"),
              "****");
    EXPECT_EQ(utf8::codePointCount("\xe3\x83"), 2u) << "a cut sequence is two stray bytes";
}

TEST_F(UiTest, InputFieldTakesFocusOnPressAndEndsEditingOnPressElsewhere) {
    Object* root = canvas("Canvas");
    Image* box = element(root, "Field", {0, 0}, {0, 0}, {0, 0}, {0, 0}, {200, 50});
    auto* field = box->object().addComponent<InputField>();
    field->setCharacterLimit(5);
    std::vector<std::string> changes;
    std::vector<std::string> ends;
    field->onValueChanged().addListener([&](std::string t) { changes.push_back(t); });
    field->onEndEdit().addListener([&](std::string t) { ends.push_back(t); });

    ui.typeText("ignored");  // nothing has the focus
    EXPECT_EQ(field->text(), "");
    tap({10, 10});
    EXPECT_TRUE(field->isFocused());
    ui.typeText("mö");
    ui.typeText("werx");  // beyond the limit
    ui.deleteBackward();
    EXPECT_EQ(changes, (std::vector<std::string>{"mö", "möwer", "möwe"}));
    tap({10, 10});  // pressing the focused field again keeps editing
    EXPECT_TRUE(ends.empty());
    tap({700, 500});
    EXPECT_FALSE(field->isFocused());
    EXPECT_EQ(ends, (std::vector<std::string>{"möwe"}));

    field->activate();
    ui.submit();
    field->setInteractable(false);
    tap({10, 10});
    EXPECT_FALSE(field->isFocused());
    EXPECT_EQ(ends, (std::vector<std::string>{"möwe", "möwe"}));
}

// A form of two fields: Tab walks through the fields that can take the focus, Enter ends the
// editing and then submits what the focused field holds, once.
TEST_F(UiTest, TabGoesToTheNextFieldAndEnterSubmitsTheFocusedOne) {
    Object* root = canvas("Canvas");
    Image* mailBox = element(root, "Mail", {0, 0}, {0, 0}, {0, 0}, {0, 0}, {200, 50});
    Image* skippedBox = element(root, "Locked", {0, 0}, {0, 0}, {0, 0}, {0, 100}, {200, 50});
    Image* passBox = element(root, "Pass", {0, 0}, {0, 0}, {0, 0}, {0, 200}, {200, 50});
    auto* mail = mailBox->object().addComponent<InputField>();
    auto* locked = skippedBox->object().addComponent<InputField>();
    auto* pass = passBox->object().addComponent<InputField>();
    locked->setInteractable(false);
    std::vector<std::string> events;
    for (InputField* field : {mail, pass}) {
        const std::string name = field->object().name();
        field->onEndEdit().addListener(
            [&, name](std::string t) { events.push_back(name + " end " + t); });
        field->onSubmit().addListener(
            [&, name](std::string t) { events.push_back(name + " submit " + t); });
    }

    ui.focusNextField();  // nothing focused: nothing to move from
    EXPECT_EQ(ui.focusedInputField(), nullptr);
    tap({10, 10});
    ui.typeText("a@b");
    ui.focusNextField();
    EXPECT_EQ(ui.focusedInputField(), pass) << "the locked field is skipped";
    ui.typeText("secret");
    ui.focusNextField();
    EXPECT_EQ(ui.focusedInputField(), mail) << "after the last, the first";
    ui.focusNextField();
    ui.submit();
    EXPECT_EQ(ui.focusedInputField(), nullptr);
    EXPECT_EQ(events, (std::vector<std::string>{"Mail end a@b", "Pass end secret", "Mail end a@b",
                                                "Pass end secret", "Pass submit secret"}));
    ui.submit();  // nothing focused: nothing submitted
    EXPECT_EQ(events.size(), 5u);
}

TEST_F(UiTest, CaretBlinksInTheFocusedFieldAndTypingShowsItAgain) {
    Object* root = canvas("Canvas");
    Image* box = element(root, "Field", {0, 0}, {0, 0}, {0, 0}, {0, 0}, {200, 50});
    auto* field = box->object().addComponent<InputField>();
    Image* other = element(root, "Other", {0, 0}, {0, 0}, {0, 0}, {300, 0}, {200, 50});
    auto* second = other->object().addComponent<InputField>();
    EXPECT_FALSE(field->caretVisible()) << "no focus, no caret";

    // Seconds after the field took the focus, and whether the caret shows then.
    auto shownAfter = [&](double seconds) {
        world.runSeconds(static_cast<float>(seconds));
        return field->caretVisible();
    };
    world.runSeconds(0.3f);  // the blink counts from the focus, not from the start
    tap({10, 10});
    ASSERT_TRUE(field->isFocused());
    EXPECT_TRUE(field->caretVisible());
    EXPECT_TRUE(shownAfter(InputField::kCaretBlinkHalf * 0.6));
    EXPECT_FALSE(shownAfter(InputField::kCaretBlinkHalf * 0.8));
    EXPECT_TRUE(shownAfter(InputField::kCaretBlinkHalf * 0.8));

    while (field->caretVisible()) {
        world.runFrame(world.frameStep());
    }
    ui.typeText("a");
    EXPECT_TRUE(field->caretVisible()) << "typing shows the caret at once";

    tap({310, 10});
    EXPECT_TRUE(second->caretVisible());
    EXPECT_FALSE(field->caretVisible()) << "only the focused field has a caret";
}

}  // namespace
}  // namespace pel::ui::testing
