;;; luvex-mode.el --- Luvex scripts, with luvex-lsp through eglot  -*- lexical-binding: t -*-

;; Load it from your init file:
;;   (add-to-list 'load-path "/path/to/luvex/editors/emacs")
;;   (require 'luvex-mode)
;;   (add-hook 'luvex-mode-hook #'eglot-ensure)
;; The workspace folder, in which imports resolve, is the nearest folder above the file that
;; holds luvex/libs (as `luvex run' started there finds the libraries), else the buffer's project
;; or its folder.

;;; Code:

(defvar luvex-mode-syntax-table
  (let ((table (make-syntax-table)))
    (modify-syntax-entry ?# "<" table)
    (modify-syntax-entry ?\n ">" table)
    (modify-syntax-entry ?' "\"" table)
    (modify-syntax-entry ?_ "_" table)
    (modify-syntax-entry ?. "_" table)
    table)
  "Syntax table of `luvex-mode'.")

(defconst luvex-font-lock-keywords
  `((,(regexp-opt '("print" "if" "while" "func" "def" "return" "import" "let" "program") 'symbols)
     . font-lock-keyword-face)
    (,(regexp-opt '("and" "or" "not" "true" "false") 'symbols) . font-lock-builtin-face)
    (,(regexp-opt '("MEUM" "PI" "TAU" "PHI" "FINITE_INFINITY") 'symbols) . font-lock-constant-face)
    ("\\_<\\(?:func\\|def\\) +\\([A-Za-z_][A-Za-z0-9_.]*\\)" 1 font-lock-function-name-face))
  "Highlighting of `luvex-mode'.")

;;;###autoload
(define-derived-mode luvex-mode prog-mode "Luvex"
  "Major mode for Luvex scripts."
  (setq-local comment-start "# ")
  (setq-local comment-start-skip "#+ *")
  (setq-local indent-tabs-mode nil)
  (setq-local tab-width 2)
  (setq-local font-lock-defaults '(luvex-font-lock-keywords)))

;;;###autoload
(add-to-list 'auto-mode-alist '("\\.lx\\'" . luvex-mode))

(defun luvex-project (dir)
  "The project of a Luvex buffer in DIR: the nearest folder above with luvex/libs."
  (let ((root (and (derived-mode-p 'luvex-mode)
                   (locate-dominating-file dir "luvex/libs"))))
    (and root (cons 'transient (expand-file-name root)))))

(with-eval-after-load 'project
  (add-hook 'project-find-functions #'luvex-project))

(with-eval-after-load 'eglot
  (add-to-list 'eglot-server-programs '(luvex-mode "luvex-lsp")))

(provide 'luvex-mode)
;;; luvex-mode.el ends here
