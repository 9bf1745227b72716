;;; check.el --- Emacs on Tagferry's output, as a user of tagferry.el runs it  -*- lexical-binding: t; coding: utf-8 -*-

;; emacs --batch -Q -L editors/emacs -l check.el, in the tree that
;; make_tree.cmake made, with TAGFERRY_TABLE (diagnostics.tsv), TAGFERRY_LOG
;; (bcc32.log) and TAGFERRY (the program) in the environment.  M-x compile
;; prints the compiler's log through the program; then next-error must visit
;; every diagnostic of the table in turn, with its type, and no more.  With
;; TAGFERRY_HOW=make the command is "make", from the tree's Makefile, in a
;; project whose .dir-locals.el sets `tagferry-all-compilations', as the
;; README shows.  Exits non-zero on any difference.

(require 'tagferry)

(defvar check-failures nil)

(defun check-fail (format-string &rest args)
  (push (apply #'format format-string args) check-failures))

(defun check-table ()
  "The table's rows: (FILE LINE TYPE CODE MESSAGE)."
  (with-temp-buffer
    (let ((coding-system-for-read 'utf-8))
      (insert-file-contents (getenv "TAGFERRY_TABLE")))
    (let (rows)
      (dolist (line (split-string (buffer-string) "\n" t))
        (unless (string-prefix-p "#" line)
          (push (split-string line "\t") rows)))
      (nreverse rows))))

(defun check-run ()
  (let ((rows (check-table))
        (tree default-directory))
    (unless rows
      (check-fail "no diagnostics in %s" (getenv "TAGFERRY_TABLE")))
    (if (equal (getenv "TAGFERRY_HOW") "make")
        (progn
          (with-temp-file (expand-file-name "Makefile" tree)
            (insert "all:\n\tcat \"$(TAGFERRY_LOG)\" | \"$(TAGFERRY)\"\n"))
          (with-temp-file (expand-file-name ".dir-locals.el" tree)
            (insert "((nil . ((tagferry-all-compilations . t))))\n"))
          ;; The user edits a file of the project, then M-x compile RET make.
          (find-file (expand-file-name "Makefile" tree))
          (compile "make"))
      (compile (format "cat %s | %s" (shell-quote-argument (getenv "TAGFERRY_LOG"))
                       (shell-quote-argument (getenv "TAGFERRY")))))
    (let ((process (get-buffer-process "*compilation*")))
      (while (process-live-p process)
        (accept-process-output process 0.1)))
    (accept-process-output nil 0.1)     ; the sentinel's last lines
    (let ((n 0))
      (dolist (row rows)
        (setq n (1+ n))
        (pcase-let ((`(,file ,line ,type ,code ,message) row))
          (let* ((header (if (equal type "E") "エラー E" "警告 W"))
                 (want-text (format "%s %s:%s%s: %s" file line header code message))
                 (where (format "diagnostic %d (%s %s)" n file line)))
            (condition-case err
                (progn
                  (next-error)
                  ;; The source: the file in the tree, at the line, in the
                  ;; selected window (batch mode has no command loop to make
                  ;; its buffer current).
                  (let ((at (with-current-buffer (window-buffer)
                              (save-excursion
                                (goto-char (window-point))
                                (list buffer-file-name (line-number-at-pos)
                                      (buffer-substring-no-properties
                                       (line-beginning-position) (line-end-position))))))
                        (want (list (expand-file-name file tree) (string-to-number line)
                                    (concat "// line " line))))
                    (unless (equal at want)
                      (check-fail "%s: next-error is at %S, want %S" where at want)))
                  ;; The message in the compilation buffer: its line and type.
                  (with-current-buffer "*compilation*"
                    (save-excursion
                      (goto-char compilation-current-error)
                      (let* ((text (buffer-substring-no-properties
                                    (line-beginning-position) (line-end-position)))
                             (msg (get-text-property (point) 'compilation-message))
                             (got-type (and msg (compilation--message->type msg))))
                        (unless (equal text want-text)
                          (check-fail "%s: the line reads %S, want %S" where text want-text))
                        (when (string-match-p "\r" text)
                          (check-fail "%s: CR in the message" where))
                        (unless (eql got-type (if (equal type "E") 2 1))
                          (check-fail "%s: type %S, want %s" where got-type
                                      (if (equal type "E") "error (2)" "warning (1)")))))))
              (error (check-fail "%s: %s" where (error-message-string err)))))))
      (when (condition-case nil (progn (next-error) t) (error nil))
        (check-fail "next-error found more than the table's diagnostics, in %s"
                    (window-buffer))))))

(condition-case err
    (check-run)
  (error (check-fail "stopped: %s" (error-message-string err))))
(if check-failures
    (progn
      (dolist (f (nreverse check-failures)) (princ (concat f "\n")))
      (princ (with-current-buffer (get-buffer-create "*compilation*") (buffer-string)))
      (kill-emacs 1))
  (princ "ok\n")
  (kill-emacs 0))
