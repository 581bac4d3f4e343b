;;; check_eglot.el --- eglot against luvex-lsp, in a batch Emacs  -*- lexical-binding: t -*-

;; Opens the script named by LUVEX_SCRIPT (a planted mistake in it) with luvex-mode from
;; editors/emacs, starts eglot with the server program luvex-mode names, and asks what a user's
;; Emacs asks: Flymake's diagnostics, the hover and signature texts that eldoc shows, completion at
;; point, the definition that M-. goes to, the imenu index, the quick fix, applied, the references
;; of a variable, a rename and a formatting of the buffer. What it
;; got goes to the file LUVEX_RESULTS as one JSON object for a checker; a step that fails writes
;; what it was doing under "error". Load with: emacs --batch -q --no-site-file -L editors/emacs -l check_eglot.el

;;; Code:

(require 'package)
(package-initialize)  ; Debian's elpa-eglot
(require 'json)
(require 'subr-x)
(require 'luvex-mode)
(require 'eglot)

(defvar check-results nil "What was got, as an alist, newest first.")

(defun check-note (key value)
  (push (cons key value) check-results))

(defun check-write ()
  (with-temp-file (getenv "LUVEX_RESULTS")
    (insert (json-encode (reverse check-results)))))

(defun check-wait (what test &optional seconds)
  "Waits up to SECONDS (10) for TEST to give non-nil, letting processes and timers run."
  (let ((until (+ (float-time) (or seconds 10))) got)
    (while (and (not (setq got (funcall test))) (< (float-time) until))
      (accept-process-output nil 0.02))
    (or got (error "waited in vain for %s" what))))

(defun check-goto (regexp)
  "Puts point at the start of the first match of REGEXP."
  (goto-char (point-min))
  (re-search-forward regexp)
  (goto-char (match-beginning 0)))

(defun check-diagnostics ()
  (mapcar (lambda (d)
            (list (cons 'line (line-number-at-pos (flymake-diagnostic-beg d)))
                  (cons 'column (save-excursion (goto-char (flymake-diagnostic-beg d))
                                                (current-column)))
                  (cons 'text (flymake-diagnostic-text d))))
          (flymake-diagnostics)))

(defun check-eldoc (function)
  "The text that eldoc's FUNCTION gives at point."
  (let (text)
    (funcall function (lambda (info &rest _) (setq text (or info ""))))
    (check-wait (format "%s" function) (lambda () text))))

(defun check-run ()
  (find-file (getenv "LUVEX_SCRIPT"))
  (check-note 'mode (symbol-name major-mode))
  (let ((server (apply #'eglot (eglot--guess-contact))))
    (check-wait "eglot to connect" (lambda () (eglot-current-server)))
    (check-note 'server (plist-get (eglot--server-info server) :name))
    (flymake-start)
    (check-note 'diagnostics (check-wait "diagnostics" #'check-diagnostics))

    (check-goto "write_wav")
    (forward-char 2)
    (check-note 'hover (check-eldoc #'eglot-hover-eldoc-function))
    (search-forward "1, ")
    (check-note 'signature (check-eldoc #'eglot-signature-eldoc-function))

    (goto-char (point-max))
    (insert "x = wendrel.wr")
    (let ((capf (eglot-completion-at-point)))
      (check-note 'completion (all-completions "wendrel.wr" (nth 2 capf))))
    (delete-region (line-beginning-position) (point-max))

    (check-goto "semitone_hz(count)")
    (let ((defs (xref-backend-definitions 'eglot (xref-backend-identifier-at-point 'eglot))))
      (check-note 'definition
                  (mapcar (lambda (x)
                            (let ((loc (xref-item-location x)))
                              (list (cons 'file (xref-location-group loc))
                                    (cons 'line (xref-location-line loc)))))
                          defs)))

    (check-note 'imenu (mapcar (lambda (group)
                                 (cons (car group) (mapcar #'car (cdr group))))
                               (eglot-imenu)))

    (check-goto "levle")
    (let ((actions (eglot-code-actions (line-beginning-position) (line-end-position))))
      (check-note 'actions (mapcar (lambda (a) (plist-get a :title)) actions))
      (eglot--apply-workspace-edit (plist-get (car actions) :edit))
      ;; eglot sends changes when Emacs is idle, which a batch Emacs never is.
      (eglot--signal-textDocument/didChange))
    (check-note 'fixed (buffer-substring-no-properties (line-beginning-position)
                                                       (line-end-position)))
    (check-wait "the fix to clear the diagnostics" (lambda () (null (check-diagnostics))))
    (check-note 'after_fix (check-diagnostics))

    ;; References, a rename and a formatting, each applied as eglot applies it.
    (check-goto "^hz = ")
    (check-note 'references
                (length (xref-backend-references 'eglot (xref-backend-identifier-at-point 'eglot))))
    (eglot-rename "pitch")
    (eglot--signal-textDocument/didChange)
    (check-note 'renamed (save-excursion (goto-char (point-min))
                                         (and (re-search-forward "^print level(pitch)$" nil t) t)))
    (goto-char (point-max))
    (insert "y=1+2\n")
    (eglot--signal-textDocument/didChange)
    (eglot-format-buffer)
    (check-note 'formatted (save-excursion (goto-char (point-max)) (forward-line -1)
                                           (buffer-substring-no-properties (point) (line-end-position))))

    (eglot-shutdown server)
    (check-note 'stopped (not (process-live-p (jsonrpc--process server))))))

(condition-case err
    (check-run)
  (error (check-note 'error (error-message-string err))))
(check-write)
(kill-emacs 0)

;;; check_eglot.el ends here
