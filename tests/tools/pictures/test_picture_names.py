"""The picture-name check: the application's sources name no picture that resources/images lacks,
and a picture taken away is reported by name with the file that names it."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import check_picture_names as check

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
APP = os.path.join(ROOT, "app")
IMAGES = os.path.join(ROOT, "resources", "images")
SCRIPT = os.path.join(HERE, "check_picture_names.py")


class PictureNamesTest(unittest.TestCase):
    def test_every_name_in_the_sources_has_its_picture(self):
        self.assertEqual(check.missing_names(APP, IMAGES), {})

    def test_a_removed_picture_is_listed_with_the_file_that_names_it(self):
        with tempfile.TemporaryDirectory() as images:
            for entry in os.listdir(IMAGES):
                if entry != "MainIndex_personPage_TabBk@2x.png":
                    shutil.copy(os.path.join(IMAGES, entry), images)
            run = subprocess.run([sys.executable, SCRIPT, "--images", images], capture_output=True, text=True)
        self.assertEqual(run.returncode, 1, run.stdout)
        self.assertIn("1 picture name(s)", run.stdout)
        line = next((l for l in run.stdout.splitlines() if "MainIndex_personPage_TabBk  (" in l), "")
        self.assertIn("app/Views/BRVTabBarView.cpp", line, run.stdout)

    def test_names_are_read_where_the_sources_name_pictures(self):
        source = '''
            constexpr const char* kUnderline = "Tab_Underline";
            const std::vector<std::string> kTabNormalImages = {"tab_0", "tab_1"};
            const Row kRows[] = {{"设置", "Menu_settings"}, {"关于", "Menu_about"}};
            // Image::named("in_a_comment")
            std::shared_ptr<Button> imageButton(const std::string& name) {
                return button(Utility::getImageFromNamed(name));
            }
            std::shared_ptr<ImageView> identity(double x, const std::string& name) {
                picture->setImage(Image::named(name + "_normal"));
            }
            void build() {
                imageButton("Nav_download.png");
                identity(10, "Register_senior");
                Image::named("Plain_name");
                Utility::getImageFromNamed(solved ? "State_solved" : "State_open");
                Image::named((certified ? "Level_on_" : "Level_off_") + level);
                Image::named(sex == "male" ? "Sex_male" : "Sex_female");
                Image::named(name + "_normal");
                Image::named(kUnderline);
                Image::named(row.icon);
            }
        '''
        names = set(check.names_in_file(check.strip_comments(source)))
        self.assertEqual(names, {
            ("whole", "Plain_name"), ("whole", "State_solved"), ("whole", "State_open"),
            ("prefix", "Level_on_"), ("prefix", "Level_off_"), ("whole", "Sex_male"), ("whole", "Sex_female"),
            ("suffix", "_normal"), ("whole", "Tab_Underline"), ("whole", "tab_0"), ("whole", "tab_1"),
            ("whole", "Menu_settings"), ("whole", "Menu_about"), ("whole", "Nav_download.png"),
            ("prefix", "Register_senior"),
        })

    def test_names_are_found_as_the_toolkit_looks_them_up(self):
        stems = {"Nav_back", "Nav_back.png", "StartPage_0", "StartPage_0.jpg"}
        for kind, name, found in [("whole", "Nav_back", True), ("whole", "Nav_back.png", True),
                                  ("whole", "Nav_back.jpg", False), ("prefix", "StartPage_", True),
                                  ("suffix", ".jpg", True), ("suffix", "_normal", False), ("whole", "Nav", False)]:
            self.assertEqual(check.exists(kind, name, stems), found, (kind, name))


if __name__ == "__main__":
    unittest.main()
