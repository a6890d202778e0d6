#!/usr/bin/env python3
"""Checks that every picture the application's sources name exists among its pictures.

    check_picture_names.py [--sources app] [--images resources/images]

A picture name is read where the sources name pictures:
- the arguments of `Image::named(...)` and `Utility::getImageFromNamed(...)`: every text literal in
  them ("a" and "b" of `x ? "a" : "b"`); a literal joined to more text with `+` is the start
  ("StartPage_" + i) or the end (name + "_normal") of names, and some picture must have it so;
- a name handed over in a variable: the literals that initialise a constant or table of that name
  in the same file (`kUnderline = "..."`), and, for a field of a table row (`row.icon`,
  `kTargets[i].image`), the picture-like literals of the file's tables;
- the layout builders: a function that hands one of its parameters to those two
  (`imageButton(const std::string& name)`) names a picture with the literals of that argument
  wherever it is called, in the file that defines it; and the lists of pictures the screens pass to
  them: the literals initialising any variable whose name says it holds pictures
  (`kTabNormalImages = {...}`).
A name is found as the toolkit looks it up: "@2x" or not, ".png", ".jpg" or ".jpeg" unless it names
its own extension. Exits 1 listing the missing names (with the files that name them), else 0.
"""

import argparse
import os
import re
import sys

CALL = re.compile(r"(?:\bImage::named|\bgetImageFromNamed)\s*\(")
LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')
# A name as the pictures are named: no spaces, slashes, colons or CJK text.
PICTURE_LIKE = re.compile(r"^[A-Za-z0-9_\-@.]+$")
PICTURE_VARIABLE = re.compile(r"\b(k\w*(?:Image|Picture|Icon)s?\w*)\s*(?:\[\])?\s*=\s*", re.IGNORECASE)
EXTENSIONS = (".png", ".jpg", ".jpeg")


def balanced_argument(text, start):
    """The text between the parenthesis before `start` and its closing one."""
    depth, i = 1, start
    while i < len(text) and depth:
        if text[i] == '"':
            match = LITERAL.match(text, i)
            i = match.end() if match else i + 1
            continue
        depth += {"(": 1, ")": -1}.get(text[i], 0)
        i += 1
    return text[start:i - 1]


def initializer(text, name):
    """The literals initialising `name` in this file (up to the end of its statement)."""
    literals = []
    for match in re.finditer(r"\b" + re.escape(name) + r"\s*(?:\[\])?\s*=\s*", text):
        end = text.find(";", match.end())
        literals += LITERAL.findall(text[match.end():end if end >= 0 else len(text)])
    return literals


def table_literals(text):
    """The picture-like literals of the file's brace-initialised tables."""
    literals = []
    for match in re.finditer(r"=\s*\{", text):
        end = text.find("};", match.end())
        literals += [lit for lit in LITERAL.findall(text[match.end():end]) if PICTURE_LIKE.match(lit) and
                     ("_" in lit or lit.endswith(EXTENSIONS))]
    return literals


def joined(argument, start, end):
    """How the literal at start:end is joined: "prefix" when text is added after it, "suffix" when
    it is added to text, also through the parentheses around it (`(a ? "x" : "y") + level`)."""
    after, i = argument[end:], end
    depth = 0
    for i in range(end, len(argument)):
        char = argument[i]
        if char == "(":
            depth += 1
        elif char == ")":
            if depth == 0:
                if argument[i + 1:].lstrip().startswith("+"):
                    return "prefix"
            else:
                depth -= 1
    if after.lstrip().startswith("+"):
        return "prefix"
    if argument[:start].rstrip().endswith("+"):
        return "suffix"
    return "whole"


def split_arguments(argument):
    """The top-level comma-separated pieces of an argument list."""
    pieces, depth, current, i = [], 0, "", 0
    while i < len(argument):
        char = argument[i]
        if char == '"':
            match = LITERAL.match(argument, i)
            end = match.end() if match else i + 1
            current += argument[i:end]
            i = end
            continue
        if char in "([{":
            depth += 1
        elif char in ")]}":
            depth -= 1
        if char == "," and depth == 0:
            pieces.append(current)
            current = ""
        else:
            current += char
        i += 1
    return pieces + [current]


def literal_names(argument):
    """(kind, name) of the literals of an argument expression; a literal compared with is no name
    (`sex == "male" ? ... : ...`)."""
    return [(joined(argument, literal.start(), literal.end()), literal.group(1))
            for literal in LITERAL.finditer(argument)
            if not re.search(r"[=!]=\s*$", argument[:literal.start()])]


def builders(text):
    """{function: (parameter index, kind)} of the functions that pass a parameter on as a picture
    name: "whole", or "prefix" when they add text to it (`name + "_normal"`)."""
    found = {}
    for match in re.finditer(r"\b(\w+)\s*\(([^()]*)\)\s*(?:const\s*)?\{", text):
        parameters = [re.findall(r"(\w+)\s*(?:=[^,]*)?$", piece.strip()) for piece in match.group(2).split(",")]
        depth, end = 1, match.end()
        while end < len(text) and depth:
            depth += {"{": 1, "}": -1}.get(text[end], 0)
            end += 1
        body = text[match.end():end]
        for call in CALL.finditer(body):
            argument = balanced_argument(body, call.end())
            for index, names in enumerate(parameters):
                use = re.search(r"\b" + names[0] + r"\b", argument) if names else None
                if use:
                    found[match.group(1)] = (index, joined(argument, use.start(), use.end()))
    return found


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.DOTALL)
    return re.sub(r"(?m)//.*$", "", text)


def names_in_file(text):
    """(kind, name) pairs: kind is "whole", "prefix" or "suffix"."""
    found = []
    for call in CALL.finditer(text):
        argument = balanced_argument(text, call.end())
        found += literal_names(argument)
        # A name in a variable, or in a field of a table row.
        code = LITERAL.sub("", argument)
        for field in re.findall(r"(?:\.|->)\s*(\w+)\s*$", code.strip()):
            found += [("whole", lit) for lit in table_literals(text)]
        for identifier in re.findall(r"\b(k[A-Z]\w*)\b", code):
            found += [("whole", lit) for lit in initializer(text, identifier)]
    for function, (index, use) in builders(text).items():
        for call in re.finditer(r"\b" + function + r"\s*\(", text):
            pieces = split_arguments(balanced_argument(text, call.end()))
            if index < len(pieces):
                found += [(use if kind == "whole" else kind, name) for kind, name in literal_names(pieces[index])]
    for variable in PICTURE_VARIABLE.finditer(text):
        found += [("whole", lit) for lit in initializer(text, variable.group(1))]
    return [(kind, name) for kind, name in found if name]


def picture_stems(images):
    """Every name a picture answers to, without "@2x" and with and without its extension."""
    stems = set()
    for entry in os.listdir(images):
        base, ext = os.path.splitext(entry)
        if ext.lower() not in EXTENSIONS:
            continue
        while base.endswith("@2x"):
            base = base[:-3]
        stems.add(base)
        stems.add(base + ext.lower())
    return stems


def exists(kind, name, stems):
    if kind == "prefix":
        return any(stem.startswith(name) for stem in stems)
    if kind == "suffix":
        return any(stem.endswith(name) for stem in stems)
    return name in stems


def missing_names(sources, images):
    """{name: [files naming it]} of the names no picture answers to."""
    stems = picture_stems(images)
    missing = {}
    for folder, _, files in os.walk(sources):
        for file in sorted(files):
            if not file.endswith((".cpp", ".h")):
                continue
            path = os.path.join(folder, file)
            with open(path, encoding="utf-8") as f:
                text = strip_comments(f.read())
            for kind, name in names_in_file(text):
                if not exists(kind, name, stems):
                    label = {"prefix": name + "…", "suffix": "…" + name}.get(kind, name)
                    missing.setdefault(label, [])
                    if path not in missing[label]:
                        missing[label].append(path)
    return missing


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sources", default=os.path.join(root, "app"))
    parser.add_argument("--images", default=os.path.join(root, "resources", "images"))
    args = parser.parse_args()
    missing = missing_names(args.sources, args.images)
    if missing:
        print(f"{len(missing)} picture name(s) with no picture in {args.images}:")
        for name in sorted(missing):
            print(f"  {name}  ({', '.join(os.path.relpath(p, root) for p in missing[name])})")
        return 1
    print("every picture name has its picture")
    return 0


if __name__ == "__main__":
    sys.exit(main())
