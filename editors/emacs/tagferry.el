;;; tagferry.el --- Compilation mode for bcc32 diagnostics rewritten by Tagferry  -*- lexical-binding: t; coding: utf-8 -*-

;; Version: 1.0.0
;; Package-Requires: ((emacs "24.4"))
;; Keywords: tools, processes, languages

;; This file is not part of GNU Emacs.

;;; Commentary:

;; Tagferry rewrites the Japanese diagnostics of the bcc32 compiler into
;; lines that begin with the file name and line number:
;;
;;   main.cpp 42:エラー E2451: 未定義のシンボル 'x'
;;   C:\My Files\b.cpp 12:警告 W8004: 'n' に代入した値は使われていない
;;
;; Its output is Shift_JIS (code page 932) with CR LF line ends.  Loading
;; this file does two things:
;;
;; - It adds the rule `tagferry' to `compilation-error-regexp-alist-alist'
;;   and `compilation-error-regexp-alist': in a compilation buffer each such
;;   line is a link to FILE at LINE, 警告 lines as warnings and エラー lines as
;;   errors, and `next-error' (M-g n) visits them in turn.
;;
;; - A compilation whose command names the program (it matches
;;   `tagferry-command-regexp', as "bcc32 -c main.cpp | tagferry" does) has
;;   its output decoded as `tagferry-coding-system', cp932-dos: the text
;;   reads right and no CR is left at the line ends.  This is done in
;;   `compilation-start-hook', before any output is read; other
;;   compilations keep the coding they had.
;;
;; Use:
;;
;;   (add-to-list 'load-path "/path/to/tagferry/editors/emacs")
;;   (require 'tagferry)
;;
;; then M-x compile RET bcc32 -c main.cpp | tagferry RET.

;;; Code:

(require 'compile)

(defgroup tagferry nil
  "Compilation buffers on the output of the Tagferry filter."
  :group 'compilation
  :prefix "tagferry-")

(defcustom tagferry-command-regexp "\\<tagferry\\>"
  "Compilation commands matching this regexp have their output decoded.
It is matched, ignoring case, against the whole command line given to
`compile'; the output of a match is read as `tagferry-coding-system'."
  :type 'regexp)

(defcustom tagferry-coding-system 'cp932-dos
  "Coding system of Tagferry's output: Shift_JIS with CR LF line ends."
  :type 'coding-system)

(defconst tagferry-error-regexp
  '(tagferry
    ;; The file name may hold blanks and a drive letter's colon: it runs,
    ;; shortest first, up to the " LINE:" that the header follows.
    "^\\(.+?\\) \\([0-9]+\\):\\(?:エラー E\\|\\(警告\\) W\\)[0-9]+: "
    1 2 nil (3))
  "The `compilation-error-regexp-alist-alist' entry for Tagferry's lines.
Group 3, the warning header, makes a line a warning; otherwise it is an error.")

(defun tagferry--coding (process)
  "Decode the output of PROCESS as Tagferry's if its command names tagferry."
  (let ((command (car (last (process-command process)))))
    (when (and (stringp command)
               (let ((case-fold-search t))
                 (string-match-p tagferry-command-regexp command)))
      (set-process-coding-system process tagferry-coding-system
                                 (cdr (process-coding-system process))))))

(setq compilation-error-regexp-alist-alist
      (cons tagferry-error-regexp
            (assq-delete-all 'tagferry compilation-error-regexp-alist-alist)))
(add-to-list 'compilation-error-regexp-alist 'tagferry)
(add-hook 'compilation-start-hook #'tagferry--coding)

(provide 'tagferry)

;;; tagferry.el ends here
