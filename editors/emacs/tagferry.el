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
;;   compilations keep the coding they had.  Where the command does not
;;   name it (M-x compile RET make, with a Makefile that pipes through
;;   tagferry), one line in the project's .dir-locals.el makes every
;;   compilation started from there decode so:
;;
;;     ((nil . ((tagferry-all-compilations . t))))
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

(defcustom tagferry-all-compilations nil
  "Non-nil: every compilation started from this buffer is Tagferry's output.
Its output is decoded as `tagferry-coding-system' whatever the command.
Meant for a project's .dir-locals.el, where the command is \"make\" and the
Makefile pipes through tagferry: ((nil . ((tagferry-all-compilations . t))))."
  :type 'boolean
  :safe #'booleanp)

(defvar tagferry--starting nil
  "`tagferry-all-compilations' of the buffer that starts a compilation.")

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
  "Decode the output of PROCESS as Tagferry's if its command names tagferry.
Or if the compilation was started where `tagferry-all-compilations' is set;
the compilation buffer then keeps it, so that `recompile' does the same."
  (let ((command (car (last (process-command process)))))
    (when (or tagferry--starting
              (and (stringp command)
                   (let ((case-fold-search t))
                     (string-match-p tagferry-command-regexp command))))
      (when tagferry--starting
        (setq-local tagferry-all-compilations t))
      (set-process-coding-system process tagferry-coding-system
                                 (cdr (process-coding-system process))))))

(defun tagferry--remember (start &rest args)
  "Call START with ARGS, the setting of the buffer it is called from known.
The compilation buffer that `compilation-start' makes has lost it by the
time `compilation-start-hook' runs."
  (let ((tagferry--starting tagferry-all-compilations))
    (apply start args)))

(setq compilation-error-regexp-alist-alist
      (cons tagferry-error-regexp
            (assq-delete-all 'tagferry compilation-error-regexp-alist-alist)))
(add-to-list 'compilation-error-regexp-alist 'tagferry)
(add-hook 'compilation-start-hook #'tagferry--coding)
(advice-add 'compilation-start :around #'tagferry--remember)

(provide 'tagferry)

;;; tagferry.el ends here
